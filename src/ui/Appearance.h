// SPDX-License-Identifier: MIT
// The few text styles and colours the views share, mapped onto the Qt
// palette and the application font so that they follow the desktop theme:
// body (the application font), callout (a step smaller), caption (smaller
// still), the secondary (dimmed) text colour, semibold, and dividers.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QFrame;
class QWidget;

namespace vellum {

// Small text must stay readable: at least this contrast ratio (WCAG 2.x)
// against the backgrounds it is drawn on.
inline constexpr double kMinimumContrast = 4.5;

// The WCAG contrast ratio of two opaque colours, from 1 (same) to 21.
[[nodiscard]] double contrastRatio(const QColor& first, const QColor& second);

// The dimmed colour for secondary text: the palette's placeholder colour,
// which themes derive from the text colour, moved towards the text colour
// as far as needed for kMinimumContrast against the window and base
// backgrounds, so it works on light and dark themes alike.
[[nodiscard]] QColor secondaryColor(const QPalette& palette);

// The secondary line of a selected row: the highlighted text colour dimmed
// towards the highlight only as far as it keeps kMinimumContrast on it (not
// at all where the theme's own pair has less).
[[nodiscard]] QColor selectedSecondaryColor(const QPalette& palette, QPalette::ColorGroup group = QPalette::Active);

// `wash` laid over `background` at the highest opacity up to `most` at
// which `text` keeps kMinimumContrast on the result, returned opaque: a
// highlight behind text that stays readable on light and dark themes.
[[nodiscard]] QColor readableWash(const QColor& wash, double most, const QColor& background, const QColor& text);

// A red for warnings that keeps kMinimumContrast against the window and
// base backgrounds: dark on light themes, light on dark ones.
[[nodiscard]] QColor warningColor(const QPalette& palette);

// The body font a step smaller, for the certificate bar, the status line
// and the preview header.
[[nodiscard]] QFont calloutFont(const QFont& body);

// The body font two steps smaller, for the sidebar's summary line.
[[nodiscard]] QFont captionFont(const QFont& body);

// Draws the widget's text in the secondary colour.
void makeSecondary(QWidget& widget);

// Draws the widget's text in the warning colour.
void makeWarning(QWidget& widget);

// Sets the widget's font to the callout style.
void makeCallout(QWidget& widget);

// Draws a ring in the highlight colour around `view` while it has the
// keyboard focus, so that a list or table shows where keys go; the ring's
// room is kept when unfocused, so nothing moves.
void showFocusRing(QWidget& view);

// A one-pixel horizontal rule in the palette's mid colour.
[[nodiscard]] QFrame* makeDivider(QWidget* parent);

}  // namespace vellum
