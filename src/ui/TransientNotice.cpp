// SPDX-License-Identifier: MIT
#include "ui/TransientNotice.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QShortcut>

namespace vellum {
namespace {

constexpr int kMargin = 16;  // from the host's bottom edge

}  // namespace

// `host` must not be null: it is the parent, carries the undo shortcut and is watched for resizes.
TransientNotice::TransientNotice(QWidget* host) : QFrame(host) {
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::ToolTipBase);
  setForegroundRole(QPalette::ToolTipText);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(12, 6, 6, 6);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setForegroundRole(QPalette::ToolTipText);
  layout->addWidget(label_, 1);
  button_ = new QPushButton(this);
  button_->setAutoDefault(false);
  layout->addWidget(button_);
  connect(button_, &QPushButton::clicked, this, [this] {
    // Taken out first because dismiss() clears action_. Running it last lets the action show a new
    // notice without that one being dismissed at once.
    std::function<void()> action = std::move(action_);
    dismiss();
    if (action) action();
  });
  // Enabled only while an undo is on offer, so that otherwise the key stays free for other widgets
  // in the window.
  undoKey_ = new QShortcut(QKeySequence::Undo, host, nullptr, nullptr, Qt::WindowShortcut);
  undoKey_->setEnabled(false);
  connect(undoKey_, &QShortcut::activated, button_, &QPushButton::click);
  timer_.setSingleShot(true);
  timer_.setInterval(kShownFor);
  connect(&timer_, &QTimer::timeout, this, &TransientNotice::dismiss);
  host->installEventFilter(this);
  hide();
}

// Replaces a notice still showing: its action is dropped without running, and the time starts
// again in full.
void TransientNotice::show(const QString& text, const QString& actionText, std::function<void()> action) {
  label_->setText(text);
  action_ = std::move(action);
  button_->setText(actionText);
  button_->setVisible(static_cast<bool>(action_));
  undoKey_->setEnabled(static_cast<bool>(action_) && actionText == QStringLiteral("Undo"));
  QFrame::show();
  raise();
  // Placed after the button is shown or hidden, since the size hint depends on it.
  place();
  timer_.start();
}

void TransientNotice::dismiss() {
  timer_.stop();
  action_ = nullptr;
  undoKey_->setEnabled(false);
  hide();
}

void TransientNotice::place() {
  const QWidget* host = parentWidget();
  adjustSize();
  // With a host 200 wide the limit is 200 - 32 = 168, so a hint of 300 becomes 168, placed at x =
  // 16.
  const int width = std::min(sizeHint().width(), std::max(host->width() - 2 * kMargin, 0));
  resize(width, sizeHint().height());
  move((host->width() - width) / 2, host->height() - height() - kMargin);
}

bool TransientNotice::eventFilter(QObject* watched, QEvent* event) {
  // A hidden notice needs no move, as show() places it.
  if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible()) place();
  return QFrame::eventFilter(watched, event);
}

}  // namespace vellum
