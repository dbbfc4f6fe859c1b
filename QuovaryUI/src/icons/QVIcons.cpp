// SPDX-License-Identifier: MIT
#include "quovaryui/icons/QVIcons.h"

#include <QCache>
#include <QFile>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QSvgRenderer>
#include <algorithm>
#include <cmath>
#include <memory>

#include "icons/QVSymbolTable.h"
#include "quovaryui/text/QVFonts.h"
#include "quovaryui/theme/QVPalette.h"

namespace quovary {
namespace {

// Turns symbol names into single-colour images drawn from SVG files in the bundle. lookUp maps a
// name to an icon, resourcePath makes a file path of it, glyph renders, tints and caches that
// file, and paint centres the image in a box. pixmap and icon both end in paint, the latter
// through TintedIconEngine when the icon is drawn. The renderer and image caches are unlocked
// statics shared between calls, so drawing belongs on one thread.
const QHash<QString, QString>& table() {
    static const QHash<QString, QString> map = [] {
        QHash<QString, QString> result;
        for (const auto& [symbol, icon] : detail::kSymbolTable) {
            result.insert(QString::fromLatin1(symbol.data(), static_cast<qsizetype>(symbol.size())),
                          QString::fromLatin1(icon.data(), static_cast<qsizetype>(icon.size())));
        }
        return result;
    }();
    return map;
}

QString iconFile(const QString& weight, const QString& file) {
    return QVFonts::bundlePath() + QStringLiteral("/Icons/") + weight + QLatin1Char('/') + file +
           QStringLiteral(".svg");
}

// The table entry and whether the filled form is meant; empty when unknown.
std::pair<QString, bool> lookUp(const QString& symbol) {
    const auto& map = table();
    // An exact entry wins over the suffix rule below, so a table name that itself ends in .fill is
    // reported as not filled.
    if (auto it = map.constFind(symbol); it != map.constEnd()) {
        return {it.value(), false};
    }
    static const QString fill = QStringLiteral(".fill");
    if (symbol.endsWith(fill)) {
        if (auto it = map.constFind(symbol.chopped(fill.size())); it != map.constEnd()) {
            return {it.value(), true};
        }
    }
    return {QString(), false};
}

// Each file is loaded once and its renderer stays for the life of the program. The cache owns the
// returned pointer, so callers must not delete it.
QSvgRenderer* renderer(const QString& path) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    auto& slot = cache[path];
    if (!slot) {
        slot = std::make_shared<QSvgRenderer>(path);
    }
    return slot.get();
}

class TintedIconEngine : public QIconEngine {
public:
    TintedIconEngine(QString symbol, QColor color)
        : m_symbol(std::move(symbol)), m_color(std::move(color)) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor color = m_color;
        if (mode == QIcon::Disabled) {
            color = qvOpacity(color, 0.4);
        }
        QVIcons::paint(painter, rect, m_symbol, color);
    }

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override {
        QPixmap pixmap(size * scale);
        pixmap.fill(Qt::transparent);
        pixmap.setDevicePixelRatio(scale);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    QIconEngine* clone() const override { return new TintedIconEngine(m_symbol, m_color); }
    QString key() const override { return QStringLiteral("quovary.tinted"); }

private:
    QString m_symbol;
    QColor m_color;
};

}  // namespace

bool QVIcons::isKnown(const QString& symbol) {
    return !lookUp(symbol).first.isEmpty();
}

// An unknown symbol gives the path of the fallback icon, not an empty string; isKnown tells the
// two apart. A filled form is looked for in the fill folder with -fill added to the icon's file
// name.
QString QVIcons::resourcePath(const QString& symbol) {
    const auto [icon, filled] = lookUp(symbol);
    if (icon.isEmpty()) {
        return iconFile(QStringLiteral("regular"), QString::fromLatin1(kFallbackIcon));
    }
    if (filled) {
        return iconFile(QStringLiteral("fill"), icon + QStringLiteral("-fill"));
    }
    return iconFile(QStringLiteral("regular"), icon);
}

// Sorted because a hash has no stable order. Filled forms that isKnown accepts through the suffix
// rule are not listed.
QStringList QVIcons::knownSymbols() {
    QStringList names = table().keys();
    std::sort(names.begin(), names.end());
    return names;
}

void QVIcons::paint(QPainter* painter, const QRectF& box, const QString& symbol,
                    const QColor& color) {
    const double side = std::min(box.width(), box.height());
    if (side <= 0) {
        return;
    }
    // The largest centred square: a box 20 wide and 12 high gives a side of 12, starting 4 from
    // the left.
    const QRectF square(box.center().x() - side / 2, box.center().y() - side / 2, side, side);
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    // Rounded up so the image does not fall short of the square: a side of 10 at a ratio of 1.25
    // needs 12.5 and gets 13 pixels.
    const auto pixels = static_cast<int>(std::ceil(side * ratio));
    painter->drawImage(square.topLeft(), glyph(symbol, pixels, color, ratio));
}

QImage QVIcons::glyph(const QString& symbol, int pixels, const QColor& color, qreal ratio) {
    // Small images (a 32-pixel glyph is 4 KiB): the budget holds thousands.
    static QCache<QString, QImage> kept(16 * 1024 * 1024);
    const QString path = resourcePath(symbol);
    // Uses the path, so symbols that share a file share an image. The ratio belongs in the key
    // because the stored image carries it: 20 pixels are drawn 20 units wide at ratio 1 but 10 at
    // ratio 2.
    const QString key = path + QLatin1Char('|') + QString::number(pixels) + QLatin1Char('|') +
                        QString::number(color.rgba64(), 16) + QLatin1Char('|') + QString::number(ratio, 'g', 17);
    if (const QImage* image = kept.object(key)) {
        return *image;
    }
    QImage image(QSize(pixels, pixels), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        renderer(path)->render(&p, QRectF(QPointF(0, 0), QSizeF(image.size())));
        // Keeps the alpha of the drawn shape and replaces its colours with the tint. This relies
        // on the transparent start, as an opaque background would be tinted too.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        p.fillRect(image.rect(), color);
    }
    // Set after painting, so the renderer above worked in raw pixels and filled the whole image.
    image.setDevicePixelRatio(ratio);
    // The cache owns this copy and may delete it at once if it exceeds the budget, so the local
    // image is what gets returned. The cost is in bytes, with 1 as the least for an empty image.
    kept.insert(key, new QImage(image), std::max<qsizetype>(1, image.sizeInBytes()));
    return image;
}

QPixmap QVIcons::pixmap(const QString& symbol, int size, const QColor& color, qreal ratio) {
    // Allocated in device pixels but painted in logical units: size 16 at ratio 2 gives 32 by 32
    // pixels, and the box below stays 16 by 16.
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    paint(&painter, QRectF(0, 0, size, size), symbol, color);
    return pixmap;
}

QIcon QVIcons::icon(const QString& symbol, const QColor& color) {
    // QIcon takes ownership of the engine.
    return QIcon(new TintedIconEngine(symbol, color));
}

}  // namespace quovary
