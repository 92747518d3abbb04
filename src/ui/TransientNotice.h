// SPDX-License-Identifier: MIT
// A short notice over the bottom of a window, as file managers show one
// after a deletion: a sentence and at most one action ("Undo", "Show in
// File Manager"), gone after kShownFor or when the action is taken. Ctrl+Z
// takes an "Undo" action while the notice shows. Deleting a run or an added
// certificate offers Undo here instead of asking first.
#pragma once

#include <QFrame>
#include <QTimer>

#include <functional>

class QLabel;
class QPushButton;
class QShortcut;

namespace vellum {

class TransientNotice : public QFrame {
  Q_OBJECT

 public:
  // A notice over `host`'s bottom edge, hidden until show() is called.
  explicit TransientNotice(QWidget* host);

  // Shows `text` and, when `action` is given, a button `actionText` that
  // calls it and closes the notice. Replaces a notice showing already.
  void show(const QString& text, const QString& actionText = {}, std::function<void()> action = {});
  // Closes the notice without taking its action.
  void dismiss();

  [[nodiscard]] QLabel* label() const { return label_; }
  [[nodiscard]] QPushButton* actionButton() const { return button_; }

  static constexpr int kShownFor = 8000;  // milliseconds

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void place();

  QLabel* label_ = nullptr;
  QPushButton* button_ = nullptr;
  QShortcut* undoKey_ = nullptr;
  std::function<void()> action_;
  QTimer timer_;
};

}  // namespace vellum
