// SPDX-License-Identifier: MIT
// The arithmetic of fitting a window and its minimum size to a screen.
#include "ui/window/ScreenFit.h"

#include <algorithm>

namespace vellum {

QRect fittedGeometry(const QRect& wanted, const QRect& available, const QMargins& frame) {
  const QRect inner = available.marginsRemoved(frame);
  if (inner.isEmpty()) return wanted;
  QRect fitted(wanted.topLeft(), wanted.size().boundedTo(inner.size()));
  // Moved in from the right and bottom first, so that the top-left corner,
  // with the title bar, wins when both cannot be in sight.
  if (fitted.right() > inner.right()) fitted.moveRight(inner.right());
  if (fitted.bottom() > inner.bottom()) fitted.moveBottom(inner.bottom());
  if (fitted.left() < inner.left()) fitted.moveLeft(inner.left());
  if (fitted.top() < inner.top()) fitted.moveTop(inner.top());
  return fitted;
}

QSize fittedMinimum(const QSize& minimum, const QSize& room) {
  return {std::max(0, std::min(minimum.width(), room.width())), std::max(0, std::min(minimum.height(), room.height()))};
}

}  // namespace vellum
