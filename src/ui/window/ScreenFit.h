// SPDX-License-Identifier: MIT
// Fitting the window to the screen it opens on: a fresh window, and one
// whose saved geometry came from a larger or less scaled screen, must lie
// within the screen's available area (without panels), with its status
// line in sight. Pure arithmetic on rectangles in logical pixels, so that
// the rules are tested without a screen.
//
//   window.setGeometry(fittedGeometry(window.geometry(), screen->availableGeometry(), frame));
#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

namespace vellum {

// `wanted` (the window's client area) made to fit, with its frame
// `frame` around it, within `available`: shrunk to at most the available
// size less the frame, then moved in by as little as needed. A window that
// fits already comes back unchanged.
[[nodiscard]] QRect fittedGeometry(const QRect& wanted, const QRect& available, const QMargins& frame);

// `minimum` given way where `room` is smaller: each side at most the room's.
[[nodiscard]] QSize fittedMinimum(const QSize& minimum, const QSize& room);

}  // namespace vellum
