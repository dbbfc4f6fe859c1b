// SPDX-License-Identifier: MIT
#include "pages/map/MapPalette.h"

#include <map>

#include "diskcore/map/MapColors.h"
#include "pages/common/Tints.h"

namespace zizarer {

namespace {

// Turns storage kinds, node names, file extensions and theme tints into Qt colours. Extension
// colours and darkened tile fills are computed by diskcore and converted here, while kinds and
// tints are mapped by switches. The one piece of state is the cache in fill, which is shared by
// all callers without a lock, so the class has to stay on one thread.
QColor fromRgb(const diskcore::MapRgb& c) { return QColor::fromRgbF(float(c.red), float(c.green), float(c.blue)); }

QColor fixedKindColour(diskcore::StorageKind kind) {
    using diskcore::StorageKind;
    switch (kind) {
    case StorageKind::code: return Tints::mint();
    case StorageKind::caches: return Tints::yellow();
    case StorageKind::toolchains: return Tints::electricBlue();
    case StorageKind::packages: return Tints::cyan();
    case StorageKind::git: return QColor::fromRgbF(0.67f, 0.77f, 0.49f);
    case StorageKind::media: return QColor::fromRgbF(0.91f, 0.63f, 0.45f);
    case StorageKind::documents: return QColor::fromRgbF(0.74f, 0.79f, 0.81f);
    case StorageKind::agents: return QColor::fromRgbF(0.45f, 0.72f, 0.87f);
    case StorageKind::generic: break;
    }
    // Reached by generic, which leaves the switch through its break, and by a value outside the
    // enumeration.
    return QColor::fromRgbF(0.56f, 0.56f, 0.56f);
}

}  // namespace

QColor MapPalette::forMapNode(const diskcore::DiskNode& node, diskcore::StorageKind kind) {
    // Generic storage has only a single grey, which would make neighbouring tiles look alike, so
    // the name picks the colour instead.
    if (kind == diskcore::StorageKind::generic) {
        return Tints::forLocation(node.name);
    }
    return fixedKindColour(kind);
}

QColor MapPalette::forKind(diskcore::StorageKind kind) { return fixedKindColour(kind); }

QColor MapPalette::forExtension(std::string_view fileName, bool colorBlind) {
    return fromRgb(colorBlind ? diskcore::FileExtensionPalette::colorBlindColor(fileName)
                              : diskcore::FileExtensionPalette::color(fileName));
}

QColor MapPalette::fill(const QColor& base, double intensity) {
    // Conversion to RGB makes the key and the channels comparable whatever colour model the base
    // uses; an invalid colour counts as black.
    const QColor rgb = base.isValid() ? base.toRgb() : QColor(Qt::black);
    // A map paints a few base colours many times: remember the last fills.
    static std::map<std::pair<QRgb, double>, QColor> cache;
    // The key holds 8 bits per channel, so bases that differ by less share one fill, while the
    // intensity must match exactly.
    const auto key = std::make_pair(rgb.rgba(), intensity);
    if (auto found = cache.find(key); found != cache.end()) {
        return found->second;
    }
    // Bounds the cache for callers with steadily changing intensities. It is emptied as a whole
    // once it holds 513 entries, and the current fill is then the first new one.
    if (cache.size() > 512) {
        cache.clear();
    }
    const QColor out = fromRgb(diskcore::MapTileFill::resolved({rgb.redF(), rgb.greenF(), rgb.blueF()}, intensity));
    cache.emplace(key, out);
    return out;
}

QColor MapPalette::resolve(const ThemeColor& colour) {
    QColor out;
    switch (colour.tint) {
    case ThemeColor::Tint::cyan: out = Tints::cyan(); break;
    case ThemeColor::Tint::electricBlue: out = Tints::electricBlue(); break;
    case ThemeColor::Tint::mint: out = Tints::mint(); break;
    case ThemeColor::Tint::coral: out = Tints::coral(); break;
    case ThemeColor::Tint::yellow: out = Tints::yellow(); break;
    case ThemeColor::Tint::secondaryText: out = Tints::secondaryText(); break;
    case ThemeColor::Tint::fixed:
        out = QColor::fromRgbF(float(colour.red), float(colour.green), float(colour.blue));
        break;
    }
    // Replaces the alpha the tint came with; the two are not multiplied.
    out.setAlphaF(float(colour.opacity));
    return out;
}

}  // namespace zizarer
