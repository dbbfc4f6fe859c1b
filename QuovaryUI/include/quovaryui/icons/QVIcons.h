// SPDX-License-Identifier: MIT
// Symbols by name: an open-licensed SVG icon set in the kit's resources.
#pragma once

#include <QColor>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QStringList>

class QPainter;

namespace quovary {

// The symbols the pages name (the platform symbol names of the original
// design, such as "folder", "trash" or "externaldrive.fill") drawn from the
// Phosphor icon set (MIT) in the kit's resources: a name maps to an outline
// icon, its ".fill" form to the filled icon of the same shape. Unknown names
// draw a neutral dashed circle. Icons are single-colour and take the colour
// they are drawn with. GUI thread.
class QVIcons {
public:
    // Whether `symbol` is in the table (the neutral icon is not drawn for it).
    static bool isKnown(const QString& symbol);

    // The resource path of the SVG drawn for `symbol` (the neutral icon for
    // an unknown name).
    static QString resourcePath(const QString& symbol);

    // Every symbol name of the table, sorted.
    static QStringList knownSymbols();

    // Draws `symbol` fitted into `box` (kept square, centred) in `color`.
    static void paint(QPainter* painter, const QRectF& box, const QString& symbol,
                      const QColor& color);

    // The square picture `paint` draws: `symbol` rendered at `pixels`
    // device pixels a side, tinted `color`, marked with device pixel ratio
    // `ratio`. Rendered once per symbol, size, colour and ratio and kept
    // (the least recently used go past a budget of 16 MiB). GUI thread.
    static QImage glyph(const QString& symbol, int pixels, const QColor& color, qreal ratio);

    // `symbol` in `color` at `size` logical pixels and device pixel ratio
    // `ratio`.
    static QPixmap pixmap(const QString& symbol, int size, const QColor& color, qreal ratio = 1);

    // An icon that draws `symbol` in `color` at any requested size, sharp at
    // any device pixel ratio; disabled mode uses the colour at 40 % opacity.
    static QIcon icon(const QString& symbol, const QColor& color);

    // The neutral icon's own name in the icon set.
    static constexpr const char* kFallbackIcon = "circle-dashed";
};

}  // namespace quovary
