#pragma once

// One table from the symbol names the views use ("folder", "checkmark.circle.fill", …) to
// icons: the desktop theme's freedesktop icon where one fits, else our own SVG drawing
// (resources/icons/<symbol>.svg, built into the program). Results are cached.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace parvel::ParvelIcons {

// The icon for `symbol`: the theme's icon when the desktop has one, else ours drawn in
// canvasInk. Unknown names give our generic dot, never a null icon.
QIcon icon(const QString &symbol);

// Our drawing of `symbol` in `color`, whatever the theme: for icons that must take a given
// colour (the dark chrome, accent-coloured card symbols). Theme icons cannot be recoloured.
QIcon tinted(const QString &symbol, const QColor &color);

// A square pixmap of `size` logical pixels of the tinted icon at the device pixel ratio.
QPixmap pixmap(const QString &symbol, const QColor &color, int size, qreal devicePixelRatio = 1.0);

// Whether this symbol has a drawing of ours (every symbol the views use must).
bool hasDrawing(const QString &symbol);

// The freedesktop theme name tried for `symbol`, or empty when none fits.
QString themeName(const QString &symbol);

} // namespace parvel::ParvelIcons
