// SPDX-License-Identifier: MIT
// A one-line label that shortens its text in the middle to fit, so both
// the beginning and the end of a long path stay visible. The full text is
// kept (text()) and offered as the tooltip when it does not fit.
#pragma once

#include <QFrame>
#include <QString>

namespace vellum {

class ElidedLabel : public QFrame {
  Q_OBJECT

 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  [[nodiscard]] const QString& text() const { return text_; }
  void setText(const QString& text);

  // The text as painted at the current width.
  [[nodiscard]] QString shownText() const;

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateToolTip();

  QString text_;
};

}  // namespace vellum
