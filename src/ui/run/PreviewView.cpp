// SPDX-License-Identifier: MIT
// The preview pane of one hit: its header (the finding, the caption, the
// package), the excerpt, and the load of each finding's excerpt off the
// main thread with a "Loading…" caption when it takes long.
#include "ui/run/PreviewView.h"

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <variant>

#include "preview/ImageLayerText.h"
#include "ui/Appearance.h"
#include "ui/ElidedLabel.h"
#include "ui/Formats.h"
#include "ui/RoundedFrame.h"
#include "ui/RunText.h"
#include "model/BackgroundWork.h"

namespace vellum {
namespace {

constexpr int kPadding = 10;
constexpr int kRowSpacing = 8;
constexpr int kExcerptPadding = 8;

}  // namespace

PreviewView::PreviewView(Hit hit, QWidget* parent, std::shared_ptr<const std::vector<Target>> targets,
                         SnippetLoader loader)
    : QWidget(parent), hit_(std::move(hit)), targets_(std::move(targets)), loader_(std::move(loader)) {
  if (!targets_) targets_ = std::make_shared<const std::vector<Target>>(Target::all());
  if (!loader_) {
    loader_ = [](const Hit& hit, const Found& found, const std::vector<Target>& targets) {
      return Snippet::load(hit, found, targets);
    };
  }
  loads_ = new BackgroundWork(this);
  loadingNotice_.setSingleShot(true);
  loadingNotice_.setInterval(kLoadingNoticeDelay);
  connect(&loadingNotice_, &QTimer::timeout, this, [this] {
    caption_->setText(QStringLiteral("Loading\u2026"));
    caption_->show();
  });
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
  layout->setSpacing(kRowSpacing);

  buildHeader(*layout);
  // A copy inside a container image: which image and layer, and whether a
  // later layer took it out again.
  if (hit_.image) {
    auto* image = new ElidedLabel(this);
    image->setText(QString::fromStdString(imageLayerText(*hit_.image)));
    makeCallout(*image);
    makeSecondary(*image);
    layout->addWidget(image);
  }

  buildExcerpt(*layout);

  load();
}

// The finding's picker or label, the caption and the package line.
void PreviewView::buildHeader(QVBoxLayout& layout) {
  auto* header = new QHBoxLayout();
  header->setSpacing(8);
  if (hit_.found.size() >= 2) {
    chooser_ = new QComboBox(this);
    chooser_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    for (std::size_t position = 0; position < hit_.found.size(); ++position) {
      chooser_->addItem(vellum::findingLabel(hit_.found[position]), static_cast<qlonglong>(position));
    }
    makeCallout(*chooser_);
    header->addWidget(chooser_);
    connect(chooser_, &QComboBox::currentIndexChanged, this, [this](int entry) {
      if (entry >= 0) setIndex(entry);
    });
  } else {
    label_ = new QLabel(this);
    // Certificate names come from run files: never read as markup.
    label_->setTextFormat(Qt::PlainText);
    label_->setText(hit_.found.empty() ? QString() : vellum::findingLabel(hit_.found.front()));
    makeCallout(*label_);
    // As tall as a picker would be, so the excerpt stays put from file to file.
    QComboBox sizing;
    makeCallout(sizing);
    label_->setMinimumHeight(sizing.sizeHint().height());
    header->addWidget(label_);
  }
  caption_ = new QLabel(this);
  caption_->setTextFormat(Qt::PlainText);
  makeCallout(*caption_);
  makeSecondary(*caption_);
  caption_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  caption_->hide();
  header->addWidget(caption_);
  header->addStretch(1);
  package_ = new QLabel(this);
  // Package names come from dpkg's lists: never read as markup.
  package_->setTextFormat(Qt::PlainText);
  makeCallout(*package_);
  makeSecondary(*package_);
  package_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  package_->hide();
  header->addWidget(package_);
  layout.addLayout(header);
}

void PreviewView::buildExcerpt(QVBoxLayout& layout) {
  auto* frame = new RoundedFrame(this);
  auto* frameLayout = new QVBoxLayout(frame);
  // Inset by a third of the radius: enough to keep the scroll bars off the curve.
  frameLayout->setContentsMargins(2, 2, 2, 2);
  excerpt_ = new QTextEdit(frame);
  excerpt_->setReadOnly(true);
  excerpt_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  excerpt_->setLineWrapMode(QTextEdit::NoWrap);
  // Reachable from the keyboard, and Tab moves on rather than staying inside.
  excerpt_->setFocusPolicy(Qt::StrongFocus);
  excerpt_->setTabChangesFocus(true);
  excerpt_->setFrameShape(QFrame::NoFrame);
  excerpt_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  excerpt_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  // The frame paints the base colour inside its rounded outline.
  excerpt_->viewport()->setAutoFillBackground(false);
  excerpt_->setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  mono.setPointSizeF(calloutFont(font()).pointSizeF() > 0 ? calloutFont(font()).pointSizeF() : mono.pointSizeF());
  excerpt_->setFont(mono);
  excerpt_->document()->setDocumentMargin(kExcerptPadding - 2);
  frameLayout->addWidget(excerpt_);
  layout.addWidget(frame, 1);
}

void PreviewView::setPackage(const std::optional<std::string>& package) {
  package_->setText(package ? QStringLiteral("Package: ") + QString::fromStdString(*package) : QString());
  package_->setVisible(package.has_value());
}

void PreviewView::setIndex(std::int64_t index) {
  index_ = index;
  load();
}

void PreviewView::load() {
  if (hit_.found.empty()) return;
  const auto count = static_cast<std::int64_t>(hit_.found.size());
  if (index_ < 0 || index_ >= count) index_ = 0;
  if (chooser_ != nullptr && chooser_->currentIndex() != index_) {
    const QSignalBlocker quiet(chooser_);
    chooser_->setCurrentIndex(static_cast<int>(index_));
  }
  loadingNotice_.start();
  loads_->run(
      this,
      [loader = loader_, hit = hit_, found = hit_.found[static_cast<std::size_t>(index_)], targets = targets_] {
        return loader(hit, found, *targets);
      },
      [this](const Snippet::LoadResult& result) { showLoaded(result); });
}

PreviewView::~PreviewView() = default;

QColor PreviewView::highlightColor(const QPalette& palette) {
  constexpr double kMostOpacity = 0.45;
  // The excerpt's stylesheet makes its own base read as black (it sits on
  // a rounded frame that paints the application's base), and a wash over
  // that came out black: the application's base is what shows.
  const QColor base = QApplication::palette().color(QPalette::Active, QPalette::Base);
  return readableWash(QColor(255, 255, 0), kMostOpacity, base, palette.color(QPalette::Active, QPalette::Text));
}

bool PreviewView::isLoading() const { return loads_->isRunning(); }

void PreviewView::showLoaded(const Snippet::LoadResult& result) {
  loadingNotice_.stop();
  std::visit([this](const auto& outcome) { show(outcome); }, result);
}

void PreviewView::show(const Snippet& snippet) {
  // A copy stored encoded is named by its form ("Base64 of PEM"), since
  // the run shown is no piece of the key.
  const auto index = static_cast<std::size_t>(index_);
  const Found* found = index < hit_.found.size() ? &hit_.found[index] : nullptr;
  const QString what = found != nullptr && found->storedAs ? QString::fromStdString(formOf(*found))
                                                          : QString::fromLatin1(rawValue(snippet.extent));
  caption_->setText(what + QStringLiteral(", ") + groupedCount(snippet.length) + QStringLiteral(" bytes at byte ") +
                    groupedCount(snippet.offset));
  caption_->show();

  const StyledText styled = Snippet::render(snippet.body);
  setExcerpt(QString::fromStdString(styled.text), QTextCharFormat());
  QTextCharFormat highlight;
  highlight.setBackground(highlightColor(excerpt_->palette()));
  QTextCursor cursor(excerpt_->document());
  const int end = static_cast<int>(excerpt_->document()->characterCount()) - 1;
  for (const IndexRange& range : styled.highlights) {
    if (range.lower < 0 || range.upper > end || range.lower >= range.upper) continue;
    cursor.setPosition(static_cast<int>(range.lower));
    cursor.setPosition(static_cast<int>(range.upper), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(highlight);
  }
  // In a bundle the finding can sit far below the top of the excerpt: the
  // view scrolls to the highlight (its start first, so that a long one
  // shows from its beginning), and the cursor rests there without selecting.
  excerpt_->moveCursor(QTextCursor::Start);
  if (!styled.highlights.empty()) {
    const int last = std::max(0, end);
    QTextCursor at(excerpt_->document());
    at.setPosition(std::clamp(static_cast<int>(styled.highlights.front().upper), 0, last));
    excerpt_->setTextCursor(at);
    excerpt_->ensureCursorVisible();
    at.setPosition(std::clamp(static_cast<int>(styled.highlights.front().lower), 0, last));
    excerpt_->setTextCursor(at);
    excerpt_->ensureCursorVisible();
    // A pane made a moment ago has no size yet; once laid out, scroll again.
    QTimer::singleShot(0, excerpt_, [excerpt = excerpt_] { excerpt->ensureCursorVisible(); });
  }
}

QWidget* PreviewView::firstFocus() const {
  if (chooser_ != nullptr) {
    QWidget::setTabOrder(chooser_, excerpt_);
    return chooser_;
  }
  return excerpt_;
}

void PreviewView::show(const Snippet::Unreadable& unreadable) {
  caption_->hide();
  caption_->clear();
  QTextCharFormat dimmed;
  dimmed.setForeground(secondaryColor(palette()));
  setExcerpt(QString::fromStdString(unreadable.message), dimmed);
}

void PreviewView::setExcerpt(const QString& text, const QTextCharFormat& format) {
  // The edit would carry the format at its cursor (a highlight, say) over
  // to new text, so every load starts from the given format.
  excerpt_->clear();
  excerpt_->setCurrentCharFormat(format);
  excerpt_->insertPlainText(text);
}

}  // namespace vellum
