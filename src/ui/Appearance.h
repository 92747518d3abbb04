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

// The dimmed colour for secondary text: the palette's placeholder colour,
// which themes derive from the text colour, so it works on dark themes too.
[[nodiscard]] QColor secondaryColor(const QPalette& palette);

// The body font a step smaller, for the certificate bar, the status line
// and the preview header.
[[nodiscard]] QFont calloutFont(const QFont& body);

// The body font two steps smaller, for the sidebar's summary line.
[[nodiscard]] QFont captionFont(const QFont& body);

// Draws the widget's text in the secondary colour.
void makeSecondary(QWidget& widget);

// Sets the widget's font to the callout style.
void makeCallout(QWidget& widget);

// A one-pixel horizontal rule in the palette's mid colour.
[[nodiscard]] QFrame* makeDivider(QWidget* parent);

}  // namespace vellum
