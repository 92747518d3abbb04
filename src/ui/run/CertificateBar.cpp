// SPDX-License-Identifier: MIT
// The certificate bar's entries: their order, how many fit in a row, the
// "more" entry for the rest, and the counts and filter they show.
#include "ui/run/CertificateBar.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <numeric>
#include <set>

#include "records/Run.h"
#include "ui/Appearance.h"
#include "ui/run/CertificateButton.h"
#include "ui/Formats.h"
#include "ui/RunText.h"

namespace vellum {
namespace {

// Margins of 10 at the sides and 8 above and below, and 16 between the
// labels; the buttons' own padding is part of each.
constexpr int kSide = 10 - CertificateButton::kPadding;
constexpr int kVertical = 8 - CertificateButton::kPadding;
// Two neighbours bring their own padding to the gap between them, so it comes off twice here but
// once at the sides.
constexpr int kSpacing = 16 - 2 * CertificateButton::kPadding;

constexpr QSize kListSize(420, 360);

}  // namespace

CertificateBar::CertificateBar(std::vector<std::string> names, QWidget* parent) : QWidget(parent) {
  makeCallout(*this);
  setFocusPolicy(Qt::StrongFocus);
  setAccessibleName(QStringLiteral("Certificates"));
  // The bar takes what the window gives it; entries that do not fit move
  // behind "more", so the bar never widens the window or the run view.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  // Made before setNames() runs, because that ends in placeEntries(), which measures and places
  // this entry.
  more_ = new CertificateButton(QString(), this);
  more_->setShowsCount(false);
  connect(more_, &CertificateButton::clicked, this, &CertificateBar::showList);
  setNames(std::move(names));
}

CertificateBar::~CertificateBar() = default;

// With certificates {A, B} and findings that name B, C and C again, the result is {A, B, C}. A
// name repeated within Run::certificates itself stays repeated.
std::vector<std::string> CertificateBar::namesFor(const Run& run) {
  std::vector<std::string> names = run.certificates;
  if (names.empty()) {
    for (const Target& target : Target::all()) names.push_back(target.name);
  }
  std::set<std::string> listed(names.begin(), names.end());
  for (const Hit& hit : run.hits) {
    for (const Found& found : hit.found) {
      if (listed.insert(found.certificate).second) names.push_back(found.certificate);
    }
  }
  return names;
}

// buttons_, names_ and counts_ run parallel: one index means the same certificate in all three, so
// they are rebuilt together. Pointers taken earlier from buttons() or shownOrder() are dead once
// this returns true. An empty bar never takes the early return, so the constructor's call gets
// through even with no names.
bool CertificateBar::setNames(std::vector<std::string> names) {
  if (names == names_ && !buttons_.empty()) return false;
  for (CertificateButton* button : buttons_) delete button;
  buttons_.clear();
  names_ = std::move(names);
  counts_.assign(names_.size(), 0);
  for (const std::string& name : names_) {
    auto* button = new CertificateButton(QString::fromStdString(name), this);
    button->setMostNameWidth(kMostNameWidth);
    buttons_.push_back(button);
    // The lambda holds its own copy of the name, since the loop's reference points into names_,
    // which the next call replaces.
    connect(button, &CertificateButton::clicked, this, [this, name] { emit clicked(name); });
  }
  current_ = 0;
  placeEntries();
  // The size hint is computed from the buttons, so the surrounding layout has to ask for it again.
  updateGeometry();
  return true;
}

void CertificateBar::setCounts(const std::function<std::int64_t(const std::string&)>& fileCount) {
  for (std::size_t entry = 0; entry < buttons_.size(); ++entry) {
    counts_[entry] = fileCount(names_[entry]);
    buttons_[entry]->setCount(counts_[entry]);
  }
  // A new count can change both an entry's width and its rank, so the whole row is laid out again.
  placeEntries();
}

void CertificateBar::setFilter(const std::optional<std::string>& filter) {
  filter_ = filter;
  // An empty optional equals no string, so no filter switches every entry off; so does a filter
  // that names no entry.
  for (std::size_t entry = 0; entry < buttons_.size(); ++entry) buttons_[entry]->setActive(filter == names_[entry]);
  placeEntries();
}

// Sorts indices rather than buttons, because the counts are found by index. Counts of 0, 3, -1 and
// 5 give the entries 3, 1, 0, 2: the comparison takes a negative count as 0, and the stable sort
// then leaves those two in catalogue order.
std::vector<CertificateButton*> CertificateBar::shownOrder() const {
  std::vector<std::size_t> order(buttons_.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Files found first, most first; the rest keep the catalogue's order.
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    return std::max<std::int64_t>(counts_[a], 0) > std::max<std::int64_t>(counts_[b], 0);
  });
  std::vector<CertificateButton*> shown;
  shown.reserve(order.size());
  for (const std::size_t entry : order) shown.push_back(buttons_[entry]);
  return shown;
}

// Lays out the row from the current width, counts and filter, and must run again whenever one of
// them changes. It first settles how many entries fit, then moves the active one into view, then
// sets geometry and visibility.
void CertificateBar::placeEntries() {
  std::vector<CertificateButton*> order = shownOrder();
  const int available = width() - 2 * kSide;
  // Whether `count` entries and, when `reserve` is not 0, the "more" entry
  // of that width fit side by side.
  const auto fits = [&](int count, int reserve) {
    // Entries alone have one gap fewer than their number; with "more" behind them there is a gap
    // after each. Given widths of 100, 80 and 60, a "more" of 70 and gaps of 10, all three need
    // 260. In a space of 250, two and "more" would need 270, so one stays and two are hidden.
    int used = reserve + kSpacing * (reserve > 0 ? count : std::max(count - 1, 0));
    for (int entry = 0; entry < count; ++entry) used += order[static_cast<std::size_t>(entry)]->sizeHint().width();
    return used <= available;
  };
  // Measuring renames the entry, because its width depends on the number in its label.
  const auto moreWidth = [this](int hidden) {
    more_->setName(QStringLiteral("+%1 more").arg(hidden));
    return more_->sizeHint().width();
  };
  const int total = static_cast<int>(order.size());
  int visible = total;
  if (!fits(total, 0)) {
    visible = 0;
    while (visible < total && fits(visible + 1, moreWidth(total - visible - 1))) ++visible;
    // The loop's last, failed try left a label that is one too low: with 3 of 10 entries fitting
    // it reads "+6 more" while 7 are hidden.
    moreWidth(total - visible);
  }
  // The active filter always shows, in the last place the bar has.
  if (filter_ && visible > 0) {
    const auto active = std::find_if(order.begin(), order.end(),
                                     [this](const CertificateButton* button) { return button->isActive(); });
    const auto last = order.begin() + (visible - 1);
    // With A B C D E, three places and E active, the row becomes A B E and C moves behind "more".
    // Only this local order changes; shownOrder() still gives the sorted one.
    if (active != order.end() && active > last) std::rotate(last, active, active + 1);
  }
  visible_ = visible;
  const int height = this->height();
  int x = kSide;
  for (int entry = 0; entry < total; ++entry) {
    CertificateButton* button = order[static_cast<std::size_t>(entry)];
    if (entry >= visible) {
      button->hide();
      continue;
    }
    const QSize size = button->sizeHint();
    button->setGeometry(x, (height - size.height()) / 2, size.width(), size.height());
    button->show();
    x += size.width() + kSpacing;
  }
  more_->setVisible(visible < total);
  if (visible < total) {
    const QSize size = more_->sizeHint();
    more_->setGeometry(x, (height - size.height()) / 2, size.width(), size.height());
  }
  // Comes last because reachable() reads the visibility and the x positions set above.
  markCurrent();
}

// Sorts by position since placeEntries() may have moved the active entry away from its place in
// shownOrder(). isHidden() is asked rather than isVisible(), which would be false for every entry
// while the window itself is not shown.
std::vector<CertificateButton*> CertificateBar::reachable() const {
  std::vector<CertificateButton*> order = shownOrder();
  std::vector<CertificateButton*> entries;
  for (CertificateButton* button : order) {
    if (!button->isHidden()) entries.push_back(button);
  }
  // The placed order, left to right.
  std::sort(entries.begin(), entries.end(),
            [](const CertificateButton* a, const CertificateButton* b) { return a->x() < b->x(); });
  if (!more_->isHidden()) entries.push_back(more_);
  return entries;
}

// current_ is a position, not a certificate, so after a new order the mark may stand on another
// entry. The row can also have become shorter: position 5 with three entries left becomes 2. The
// mark is cleared on hidden buttons too, so that none brings an old one back when it reappears.
void CertificateBar::markCurrent() {
  const std::vector<CertificateButton*> entries = reachable();
  if (!entries.empty()) current_ = std::clamp(current_, 0, static_cast<int>(entries.size()) - 1);
  for (CertificateButton* button : buttons_) button->setCurrent(false);
  more_->setCurrent(false);
  if (hasFocus() && !entries.empty()) entries[static_cast<std::size_t>(current_)]->setCurrent(true);
}

// The horizontal policy is Ignored, so layouts go by the height alone. It starts from the "more"
// entry, which gives a bar without names a height as well.
QSize CertificateBar::sizeHint() const {
  int width = 2 * kSide;
  int height = more_->sizeHint().height();
  for (const CertificateButton* button : buttons_) {
    width += button->sizeHint().width() + kSpacing;
    height = std::max(height, button->sizeHint().height());
  }
  return {width, height + 2 * kVertical};
}

QSize CertificateBar::minimumSizeHint() const { return {0, sizeHint().height()}; }

void CertificateBar::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeEntries();
}

// Left and Right stop at the ends instead of wrapping. Keys not handled here go to QWidget, which
// lets them travel on to the parent.
void CertificateBar::keyPressEvent(QKeyEvent* event) {
  const std::vector<CertificateButton*> entries = reachable();
  if (entries.empty()) return QWidget::keyPressEvent(event);
  const int last = static_cast<int>(entries.size()) - 1;
  switch (event->key()) {
    case Qt::Key_Left: current_ = std::max(0, current_ - 1); break;
    case Qt::Key_Right: current_ = std::min(last, current_ + 1); break;
    case Qt::Key_Home: current_ = 0; break;
    case Qt::Key_End: current_ = last; break;
    case Qt::Key_Space:
    case Qt::Key_Return:
    // A click can run the receivers of clicked(), which may replace the buttons, so nothing in
    // `entries` may be used after it; markCurrent() below collects the row afresh.
    case Qt::Key_Enter: entries[static_cast<std::size_t>(std::min(current_, last))]->click(); break;
    default: return QWidget::keyPressEvent(event);
  }
  event->accept();
  markCurrent();
}

void CertificateBar::focusInEvent(QFocusEvent* event) {
  QWidget::focusInEvent(event);
  markCurrent();
}

void CertificateBar::focusOutEvent(QFocusEvent* event) {
  // Qt has already moved the focus when this event arrives, so hasFocus() is false in
  // markCurrent() and the mark goes away.
  QWidget::focusOutEvent(event);
  markCurrent();
}

CertificateList* CertificateBar::list() {
  if (list_ == nullptr) {
    list_ = new CertificateList(this);
    connect(list_, &CertificateList::chosen, this, [this](const std::string& name) {
      // Hidden before the signal goes out, so the receivers run with the popup already closed.
      list_->hide();
      emit clicked(name);
    });
  }
  return list_;
}

void CertificateBar::showList() {
  CertificateList* popup = list();
  std::vector<std::pair<std::string, std::int64_t>> entries;
  for (const CertificateButton* button : shownOrder()) {
    // shownOrder() gives only buttons, so the index into names_ and counts_ is looked up again.
    const auto entry = static_cast<std::size_t>(std::find(buttons_.begin(), buttons_.end(), button) - buttons_.begin());
    entries.emplace_back(names_[entry], counts_[entry]);
  }
  popup->setEntries(entries);
  popup->resize(kListSize);
  // showList() can also be called while every entry fits; the list then opens under the bar
  // itself.
  const QWidget* anchor = more_->isHidden() ? static_cast<const QWidget*>(this) : more_;
  popup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
  popup->show();
  popup->search()->setFocus();
}

CertificateList::CertificateList(QWidget* parent) : QWidget(parent, Qt::Popup) {
  setAccessibleName(QStringLiteral("All certificates"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(6, 6, 6, 6);
  layout->setSpacing(6);
  search_ = new QLineEdit(this);
  search_->setPlaceholderText(QStringLiteral("Search certificates"));
  search_->setClearButtonEnabled(true);
  // Lets eventFilter() see the keys before the search field does.
  search_->installEventFilter(this);
  layout->addWidget(search_);
  view_ = new QListWidget(this);
  view_->setUniformItemSizes(true);
  view_->setTextElideMode(Qt::ElideMiddle);
  layout->addWidget(view_, 1);
  connect(search_, &QLineEdit::textChanged, this, &CertificateList::narrow);
  connect(view_, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) { choose(view_->row(item)); });
  connect(view_, &QListWidget::itemClicked, this, [this](QListWidgetItem* item) { choose(view_->row(item)); });
}

void CertificateList::setEntries(const std::vector<std::pair<std::string, std::int64_t>>& entries) {
  view_->clear();
  for (const auto& [name, count] : entries) {
    auto* item = new QListWidgetItem(QString::fromStdString(name) + kSeparator + plainCount(count), view_);
    // The bare name is kept beside the text, which also holds the count; searching and choosing
    // read only this.
    item->setData(Qt::UserRole, QString::fromStdString(name));
    item->setToolTip(plainToolTip(QString::fromStdString(name)));
  }
  search_->clear();
  // clear() sends textChanged only when there was text, so the first row is selected here for a
  // field that was already empty.
  narrow(QString());
}

std::vector<std::string> CertificateList::shownNames() const {
  std::vector<std::string> names;
  for (int row = 0; row < view_->count(); ++row) {
    if (!view_->item(row)->isHidden()) names.push_back(view_->item(row)->data(Qt::UserRole).toString().toStdString());
  }
  return names;
}

// Matches any part of the name in either case, and an empty text matches all. When nothing
// matches, the current row stays where it was, now hidden, and choose() turns it down.
void CertificateList::narrow(const QString& text) {
  int first = -1;
  for (int row = 0; row < view_->count(); ++row) {
    QListWidgetItem* item = view_->item(row);
    const bool shown = item->data(Qt::UserRole).toString().contains(text, Qt::CaseInsensitive);
    item->setHidden(!shown);
    if (shown && first < 0) first = row;
  }
  if (first >= 0) view_->setCurrentRow(first);
}

void CertificateList::choose(int row) {
  // The row is -1 when the list has no current item, and a hidden one after a search without
  // matches; Return then does nothing.
  if (row < 0 || row >= view_->count() || view_->item(row)->isHidden()) return;
  emit chosen(view_->item(row)->data(Qt::UserRole).toString().toStdString());
}

// Keeps the focus in the search field while the list is worked from it. Returning true stops the
// key from reaching the field; Home, End and the other keys stay with the text.
bool CertificateList::eventFilter(QObject* watched, QEvent* event) {
  if (watched == search_ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      choose(view_->currentRow());
      return true;
    }
    if (key->key() == Qt::Key_Down || key->key() == Qt::Key_Up || key->key() == Qt::Key_PageDown ||
        key->key() == Qt::Key_PageUp) {
      // The arrows move through the list while typing goes on in the field.
      QCoreApplication::sendEvent(view_, event);
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vellum
