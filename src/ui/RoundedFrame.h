// SPDX-License-Identifier: MIT
// A container drawn as a rounded rectangle (radius 6) in the palette's base
// colour with a faint outline, for the preview's excerpt. Its child is
// inset by the radius's worth so that square scroll areas stay inside the
// rounded corners.
#pragma once

#include <QFrame>

namespace vellum {

class RoundedFrame : public QFrame {
  Q_OBJECT

 public:
  explicit RoundedFrame(QWidget* parent = nullptr);

  static constexpr qreal kRadius = 6;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace vellum
