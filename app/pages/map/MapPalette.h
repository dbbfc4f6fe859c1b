// SPDX-License-Identifier: MIT
// The colours of the storage map: tiles by storage kind and location, files
// by extension, the legend's kind swatches, and the dark fill of a tile.
#pragma once

#include <QColor>
#include <string_view>

#include "diskcore/analysis/StorageKind.h"
#include "diskcore/scan/DiskNode.h"
#include "model/FileKind.h"

namespace zizarer {

// Interface thread (reads the appearance and the settings).
class MapPalette {
public:
    // Base colour of a tile: the kind's colour, or for generic storage the
    // location colour of the node's name.
    static QColor forMapNode(const diskcore::DiskNode& node, diskcore::StorageKind kind);
    // Legend swatch of a kind (generic is grey 0.56).
    static QColor forKind(diskcore::StorageKind kind);
    // Stable colour of a file's extension; the colour-blind palette when
    // `colorBlind` is set.
    static QColor forExtension(std::string_view fileName, bool colorBlind);
    // The darkened fill of a base colour at `intensity` (opaque sRGB).
    static QColor fill(const QColor& base, double intensity);
    // A model theme colour in the current appearance.
    static QColor resolve(const ThemeColor& colour);
};

}  // namespace zizarer
