// SPDX-License-Identifier: MIT
// What the run view does: it follows its run in the model (hits, counts,
// status, save and scan problems, packages), keeps the selection and the
// filter, fills the preview, and offers the table's menus and the reveal.
// The widgets themselves are built in RunViewLayout.cpp.
#include "ui/run/RunView.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QStyle>
#include <QShortcut>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <memory>

#include "model/AppModel.h"
#include "ui/Appearance.h"
#include "ui/run/CertificateBar.h"
#include "ui/ElidedLabel.h"
#include "ui/FileActions.h"
#include "ui/run/HitFilterModel.h"
#include "ui/run/HitTableHeader.h"
#include "ui/run/HitTableModel.h"
#include "ui/run/NotFullySearchedList.h"
#include "ui/run/PreviewView.h"
#include "ui/KeyPresses.h"
#include "ui/RunText.h"
#include "ui/run/detail/SecondaryTextDelegate.h"

namespace vellum {
// Two paths meet in this view. Signals of the model lead to the refresh methods, which look the
// run up anew and rewrite their part of the screen; input in the table leads through
// takeTableSelection to selection_ and from there to the preview. New hits reach counts, status,
// bar and columns by way of the table model's rowsInserted, not straight from hitAppended. Row
// numbers seen in the table belong to filtered_, so they pass through mapToSource before hits_ is
// asked for a hit. Construction order matters: the models come before the layout, and the layout
// before the connections.
RunView::RunView(AppModel& model, const Uuid& run, QWidget* parent, SnippetLoader loader)
    : QWidget(parent), model_(model), runId_(run), loader_(std::move(loader)) {
  // The table model gets a way to look the run up, not a pointer to it; the id is captured by
  // value and the model by reference, so the model must outlive this view.
  hits_ = new HitTableModel([&model, run] { return model.run(run); }, this);
  filtered_ = new HitFilterModel(*hits_, this);
  // buildLayout gives the table its model, and with it the selection model that connectControls
  // connects to. Setting another model on the table later would bring a new selection model
  // without that connection.
  buildLayout();
  connectControls();
  followModel();
  hits_->setPackageOwners(model_.packageOwners());

  // Sets the pace only; refreshStatus starts and stops the clock.
  clock_.setInterval(1000);
  connect(&clock_, &QTimer::timeout, this, &RunView::refreshStatus);
  refreshCounts();
  refreshStatus();
  refreshNotice();
  refreshNotFullySearched();
  fitColumns();
}

void RunView::connectControls() {
  connect(notFullySearchedButton_, &QAbstractButton::toggled, this, &RunView::setShowsNotFullySearched);
  connect(bar_, &CertificateBar::clicked, this, &RunView::toggleFilter);
  connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &RunView::takeTableSelection);
  connect(table_, &QTableView::doubleClicked, this, &RunView::revealSelection);
  connect(table_, &QTableView::customContextMenuRequested, this, &RunView::showMenu);
  connect(table_->horizontalHeader(), &QHeaderView::customContextMenuRequested, this, &RunView::showHeaderMenu);
  // With the widget context the shortcut acts while the table itself has the focus, so the copy
  // key in the excerpt still copies the excerpt's text.
  auto* copy = new QShortcut(QKeySequence::Copy, table_, nullptr, nullptr, Qt::WidgetShortcut);
  connect(copy, &QShortcut::activated, this, [this] {
    // With nothing selected there is nothing to copy; the clipboard keeps what it holds.
    if (const std::set<std::string> paths = selectedRowPaths(); !paths.empty()) copyPaths(paths);
  });
}

void RunView::followModel() {
  connect(&model_, &AppModel::hitAppended, this, [this](const Uuid& id, int) {
    if (id == runId_) hits_->noteHitsAppended();
  });
  // Counting when rows are inserted, rather than at each hitAppended, does the work once for a
  // batch of hits.
  connect(hits_, &QAbstractItemModel::rowsInserted, this, [this] {
    refreshCounts();
    refreshStatus();
  });
  connect(&model_, &AppModel::runUpdated, this, [this](const Uuid& id) {
    if (id != runId_) return;
    refreshStatus();
    refreshNotFullySearched();
  });
  // A stored run names its certificates once; only the run being scanned
  // can bring a name its catalogue lacks (a finding of a removed one).
  connect(hits_, &QAbstractItemModel::rowsInserted, this, &RunView::refreshBar);
  connect(&model_, &AppModel::scanningChanged, this, &RunView::refreshStatus);
  connect(&model_, &AppModel::directoryChanged, this, &RunView::refreshStatus);
  connect(&model_, &AppModel::saveFailed, this, [this](const Uuid& id) {
    if (id == runId_) refreshNotice();
  });
  connect(hits_, &QAbstractItemModel::rowsInserted, this, &RunView::fitColumns);
  connect(&model_, &AppModel::packageOwnersChanged, this, &RunView::refreshPackages);
  connect(&model_, &AppModel::scanFailed, this, [this](const Uuid& id, const QString& reason) {
    if (id != runId_) return;
    scanProblem_ = QStringLiteral("The scan could not run: %1").arg(reason);
    refreshNotice();
  });
}

// The button is offered when either the count or the list of files says there is something. When
// neither does, the list is closed along with the button, since a hidden button could not close
// it; otherwise the list stays open or closed as it was.
void RunView::refreshNotFullySearched() {
  const Run* shown = run();
  const bool any = shown != nullptr && (shown->notFullySearched > 0 || !shown->notFullySearchedFiles.empty());
  notFullySearchedButton_->setVisible(any);
  if (shown != nullptr) notFullySearched_->setRun(*shown);
  if (!any) setShowsNotFullySearched(false);
}

RunView::~RunView() = default;

// May be null, which callers check for. The run is looked up by id at every call, so nothing here
// holds a pointer to it between events.
const Run* RunView::run() const { return model_.run(runId_); }

// With the filter on A, a click on A clears it and a click on B moves it to B. The preview stays
// as it is, because selection_ is not touched.
void RunView::toggleFilter(const std::string& name) {
  if (filter_ == name) filter_.reset();
  else filter_ = name;
  bar_->setFilter(filter_);
  refreshStatus();
  {
    // Hiding rows drops them from the table's selection; the view's own
    // selection stays as it was and is shown again on the visible rows.
    applyingSelection_ = true;
    filtered_->setCertificate(filter_);
    applyingSelection_ = false;
  }
  // Must follow the filter change, since it works on the rows that are visible now. It raises the
  // applyingSelection_ flag again for itself.
  applySelectionToTable();
  scrollToSelection();
}

// Selected rows here are the visible ones: if the filter hides all of them, the table goes to its
// top. A row already in view does not move.
void RunView::scrollToSelection() {
  const QModelIndexList rows = table_->selectionModel()->selectedRows();
  if (rows.isEmpty()) table_->scrollToTop();
  else table_->scrollTo(rows.front(), QAbstractItemView::EnsureVisible);
}

void RunView::flush() { hits_->flush(); }

bool RunView::showsPackageColumn() const { return !table_->isColumnHidden(HitTableModel::packageColumn); }

// The column is hidden or shown before the fit, which asks showsPackageColumn whether to leave
// room for it. Owners that are read later arrive through packageOwnersChanged and refreshPackages.
void RunView::setShowsPackageColumn(bool shown) {
  table_->setColumnHidden(HitTableModel::packageColumn, !shown);
  fitColumns();
  if (shown) model_.loadPackageOwners();
}

QMenu* RunView::makeHeaderMenu() {
  auto* menu = new QMenu(this);
  QAction* package = menu->addAction(QStringLiteral("Package"));
  package->setCheckable(true);
  package->setChecked(showsPackageColumn());
  package->setToolTip(QStringLiteral("The Debian package that installed each file"));
  // Connected after the check mark is set, so that making the menu does not itself count as a
  // toggle.
  connect(package, &QAction::toggled, this, &RunView::setShowsPackageColumn);
  return menu;
}

void RunView::showHeaderMenu(const QPoint& position) {
  // exec returns once the menu has closed, and the pointer then frees it; as a mere child of the
  // view it would stay until the view goes.
  std::unique_ptr<QMenu> menu(makeHeaderMenu());
  menu->exec(table_->horizontalHeader()->mapToGlobal(position));
}

// The pane is updated in place, so naming a package does not load the excerpt again.
void RunView::refreshPackages() {
  hits_->setPackageOwners(model_.packageOwners());
  if (preview_ != nullptr) preview_->setPackage(model_.packageOf(preview_->hit()));
}

// With a and b selected, a click on b gives both and a click on c gives c alone. Selected rows
// that the filter hides are left out, so a menu acts on nothing the user can't see.
std::set<std::string> RunView::menuPaths(const QModelIndex& clicked) const {
  std::set<std::string> selected = selectedRowPaths();
  if (!clicked.isValid()) return selected;
  const Hit* hit = hits_->hit(filtered_->mapToSource(clicked).row());
  if (hit == nullptr || selected.count(hit->path) != 0) return selected;
  return {hit->path};
}

// Searches from the front and gives the first match. The result points into the run's own hits:
// use it at once or copy the hit, as the preview pane does.
const Hit* RunView::hitWithPath(const std::string& path) const {
  const Run* shown = run();
  if (shown == nullptr) return nullptr;
  const auto found =
      std::find_if(shown->hits.begin(), shown->hits.end(), [&path](const Hit& hit) { return hit.path == path; });
  return found == shown->hits.end() ? nullptr : &*found;
}

std::set<std::string> RunView::selectedRowPaths() const {
  std::set<std::string> paths;
  for (const QModelIndex& index : table_->selectionModel()->selectedRows()) {
    if (const Hit* hit = hits_->hit(filtered_->mapToSource(index).row())) paths.insert(hit->path);
  }
  return paths;
}

// Takes the visible selection whole, so a selection the user makes under a filter drops the paths
// that the filter hides. Changes made by the view itself are skipped, or filtering would lose them
// the same way.
void RunView::takeTableSelection() {
  if (applyingSelection_) return;
  selection_ = selectedRowPaths();
  refreshPreview();
}

// Neighbouring rows are joined into ranges, which keeps the selection small when many rows are
// selected. With rows 1, 2 and 4 of five selected, row 3 closes the range 1 to 2, and the step
// past the end closes 4 to 4.
void RunView::applySelectionToTable() {
  QItemSelection rows;
  const int kLastColumn = filtered_->columnCount() - 1;
  int first = -1;  // the first row of the current run of selected rows
  const int count = filtered_->rowCount();
  // Goes one step past the last row: that step has no hit, so it closes a range that reaches the
  // end.
  for (int row = 0; row <= count; ++row) {
    const Hit* hit = row < count ? hits_->hit(filtered_->mapToSource(filtered_->index(row, 0)).row()) : nullptr;
    const bool selected = hit != nullptr && selection_.count(hit->path) != 0;
    if (selected && first < 0) first = row;
    if (!selected && first >= 0) {
      rows.select(filtered_->index(first, 0), filtered_->index(row - 1, kLastColumn));
      first = -1;
    }
  }
  applyingSelection_ = true;
  // Replaces whatever the table had selected; with no ranges it just clears the table.
  table_->selectionModel()->select(rows, QItemSelectionModel::ClearAndSelect);
  applyingSelection_ = false;
}

std::vector<std::string> RunView::barNames() const {
  static const Run noRun;
  const Run* shown = run();
  return CertificateBar::namesFor(shown != nullptr ? *shown : noRun);
}

// When the names change, the counts and the filter mark are handed to the bar again to match its
// new entries.
void RunView::refreshBar() {
  if (!bar_->setNames(barNames())) return;
  refreshCounts();
  bar_->setFilter(filter_);
}

void RunView::refreshCounts() {
  bar_->setCounts([this](const std::string& name) { return hits_->fileCount(name); });
}

// The clock is started only if it is not running: starting a running QTimer begins its interval
// anew, and reports arriving faster than once a second would keep putting the tick off.
void RunView::refreshStatus() {
  const Run* shown = run();
  if (shown == nullptr) return;
  // A failed save is the notice's to show, in the warning colour, and only
  // on the run that was not saved.
  static const std::optional<std::string> noSaveError;
  std::optional<std::int64_t> shownFiles;
  if (filter_) shownFiles = hits_->fileCount(*filter_);
  const bool scanning = model_.scanning() == runId_;
  std::optional<double> elapsed;
  if (scanning) elapsed = std::chrono::duration<double>(Run::Clock::now() - shown->started).count();
  // The time so far moves on between reports, once a second.
  if (scanning && !clock_.isActive()) clock_.start();
  if (!scanning) clock_.stop();
  status_->setText(statusText({*shown, scanning, model_.directory(), noSaveError, shownFiles, elapsed}));
}

// Builds the text from all its sources each time, so that one problem going away leaves the others
// on screen. The save failure is asked of the model; the other two are kept here.
void RunView::refreshNotice() {
  QStringList lines;
  if (const std::optional<std::string> failure = model_.saveFailure(runId_)) {
    lines << QStringLiteral("Not saved: the run folder %1 could not be written (%2).")
                 .arg(pathText(model_.history().directory().string()), QString::fromStdString(*failure));
  }
  if (!scanProblem_.isEmpty()) lines << scanProblem_;
  if (!revealProblem_.isEmpty()) lines << revealProblem_;
  notice_->setText(lines.join(QLatin1Char('\n')));
  notice_->setVisible(!lines.isEmpty());
}

// A pane needs exactly one selected path that is still among the run's hits; none or several bring
// back the placeholder.
void RunView::refreshPreview() {
  const Hit* hit = selection_.size() == 1 ? hitWithPath(*selection_.begin()) : nullptr;
  // The same file keeps its pane, and with it the chosen finding and the scroll position.
  if (hit != nullptr && preview_ != nullptr && preview_->hit().path == hit->path) return;
  if (preview_ != nullptr) {
    previewArea_->removeWidget(preview_);
    delete preview_;
    // refreshPackages and preview() take null to mean that no pane is shown.
    preview_ = nullptr;
  }
  if (hit == nullptr) {
    previewArea_->setCurrentWidget(placeholder_);
    foldPreview(true);
    return;
  }
  // A run of another machine names that machine's files: none is read here.
  SnippetLoader loader = loader_;
  if (const Run* shown = run(); shown != nullptr) {
    if (std::optional<Snippet::Unreadable> elsewhere = Snippet::elsewhere(*shown)) {
      // Holds its own copy of the answer, because the loader is called on a pool thread after this
      // method has returned.
      loader = [elsewhere = *elsewhere](const Hit&, const Found&, const std::vector<Target>&) {
        return Snippet::LoadResult(elsewhere);
      };
    }
  }
  preview_ = new PreviewView(*hit, previewArea_, model_.catalogue().targets(), std::move(loader));
  preview_->setPackage(model_.packageOf(*hit));
  // Named once the lookup is read, if this is its first need.
  model_.loadPackageOwners();
  previewArea_->addWidget(preview_);
  previewArea_->setCurrentWidget(preview_);
  foldPreview(false);
  // Tab goes from the table to the pane's chooser and on to the excerpt.
  QWidget::setTabOrder(table_, preview_->firstFocus());
}

QMenu* RunView::makeTableMenu(const QModelIndex& clicked) {
  const std::set<std::string> paths = menuPaths(clicked);
  auto* menu = new QMenu(this);
  menu->setToolTipsVisible(true);
  // Both entries carry a copy of the paths, so they act on what was selected when the menu was
  // made.
  QAction* show = menu->addAction(QStringLiteral("Show in File Manager"), this, [this, paths] { reveal(paths); });
  show->setShortcut(QKeySequence(Qt::Key_Return));
  show->setToolTip(QStringLiteral("Show in File Manager (Return or double-click)"));
  QAction* copy = menu->addAction(QStringLiteral("Copy Path"), this, [paths] { copyPaths(paths); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setToolTip(QStringLiteral("Copy Path (") + copy->shortcut().toString(QKeySequence::NativeText) +
                   QLatin1Char(')'));
  for (QAction* action : {show, copy}) {
    // The keys are the table's; in the menu they are only shown.
    action->setShortcutContext(Qt::WidgetShortcut);
    action->setEnabled(!paths.empty());
  }
  return menu;
}

void RunView::showMenu(const QPoint& position) {
  std::unique_ptr<QMenu> menu(makeTableMenu(table_->indexAt(position)));
  // A scroll area gives this position in its viewport's coordinates; mapping it from the table
  // would be off by the header's height.
  menu->exec(table_->viewport()->mapToGlobal(position));
}

void RunView::revealSelection() { reveal(selectedRowPaths()); }

void RunView::reveal(const std::set<std::string>& paths) {
  // Clears the last reveal's message at once, so it does not linger while this one is under way.
  revealProblem_.clear();
  refreshNotice();
  revealFiles(
      paths,
      [view = QPointer<RunView>(this)](const QString& problem) {
        // The view may be gone by the time the answer comes, for instance when another run was
        // selected; the message is then dropped.
        if (view == nullptr) return;
        view->revealProblem_ = problem;
        view->refreshNotice();
      },
      folderOpener_);
}

bool RunView::eventFilter(QObject* watched, QEvent* event) {
  // The event is not consumed, so the table still handles its own resize.
  if (watched == table_->viewport() && event->type() == QEvent::Resize) fitColumns();
  if (watched == table_ && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
    const auto& key = static_cast<const QKeyEvent&>(*event);
    // With rows selected, Return in the table reveals them; accepting the
    // override keeps the window's Return (Scan) from taking the key first.
    if (isPlainReturn(key) && table_->selectionModel()->hasSelection()) {
      event->accept();
      // One press can arrive twice, first as the override and then as the key press; revealing on
      // the second alone opens the folder once. With nothing selected, both pass on and Return
      // stays the window's.
      if (event->type() == QEvent::KeyPress) revealSelection();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vellum
