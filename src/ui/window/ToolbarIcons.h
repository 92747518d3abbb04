// SPDX-License-Identifier: MIT
// The main window's toolbar icons. Scan, Stop and the menu are drawn here
// rather than taken from the icon theme: some themes (GNOME's symbolic
// set) draw media icons in a grey that reads as disabled, and Qt's own
// fallback for a menu icon is its logo. Each drawn icon is one pixmap for
// every state, so that no theme can grey it out.
#pragma once

#include <QIcon>
#include <QPalette>
#include <QStyle>

namespace vellum {

// Scan (a triangle in the accent colour) or Stop (a square in the text colour).
[[nodiscard]] QIcon scanIcon(const QPalette& palette, bool stop);

// Three bars in the text colour.
[[nodiscard]] QIcon menuIcon(const QPalette& palette);

// The theme's icon `name`, or the style's `fallback`.
[[nodiscard]] QIcon themeIcon(const QString& name, QStyle::StandardPixmap fallback, const QStyle& style);

}  // namespace vellum
