// SPDX-License-Identifier: MIT
// The storage map's layout engine: the focused folder's items as a flat list
// of shapes, one per drawn item, for the sunburst, flame, bubbles, mind map
// and the two treemap layouts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/map/MapGeometry.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One drawn shape. Tiles are in drawing order: later tiles lie on top, and
// hit tests search from the end.
struct DiskMapTile {
    DiskNode node;         // a copy; its name points into the scan's arena
    MapShape shape;        // the outline
    MapRect bounds;        // shape.bounds(), for quick hit tests
    MapRect labelRect;     // all zero when the shape has no label area
    int depth = 0;         // treemap nesting level (0 at the top), else 0
    std::optional<double> parentBytes;  // enclosing folder's weight (nested treemap tiles)
};

// A labelled area standing for items that were not drawn.
struct TreemapRemainder {
    MapRect rect;
    int64_t count = 0;
    int64_t bytes = 0;
    std::string title;  // "Not shown" or "Other inside"
    double totalBytes = 0;
    bool isNested = false;
};

struct DiskMapLayout {
    std::vector<DiskMapTile> tiles;
    double totalBytes = 0;
    std::vector<TreemapRemainder> remainders;
};

// The map modes that draw shapes; `none` stands for the list modes.
enum class MapShapeMode { none, sunburst, flame, bubbles, mindMap, treemap };

// Everything the layout reads. `weight` is the map weight of a node (it may
// be negative; the layout clamps it to 0). `items` are the focused folder's
// children, largest first. The flat fields feed the treemap's size layout:
// `flatFiles` the largest files below the focus, largest first, used only
// while `flatCurrent` is true.
struct MapLayoutRequest {
    const ScanResult* scan = nullptr;
    int64_t focus = 0;
    MapShapeMode mode = MapShapeMode::none;
    std::vector<DiskNode> items;
    std::function<int64_t(const DiskNode&)> weight;
    bool treemapBySize = false;
    std::vector<DiskNode> flatFiles;
    bool flatCurrent = false;
    int64_t flatTotal = 0;
    int64_t flatCount = 0;
};

class MapLayoutEngine {
public:
    // The shapes of `request` in a width × height area. Without a scan the
    // layout is empty; the list modes give no tiles but still the total of
    // the item weights. Pure; any thread that may read the scan.
    static DiskMapLayout layout(const MapLayoutRequest& request, double width, double height);
    // The same into `into`, whose lists keep their storage: a layout redone
    // at every change touches no fresh memory (on virtual machines the
    // first touch of each new page is dear).
    static void layout(const MapLayoutRequest& request, double width, double height, DiskMapLayout& into);

    // Limits of the modes.
    static constexpr size_t kRingChildren = 60;
    static constexpr size_t kBubbles = 36;
    static constexpr size_t kBranches = 18;
    static constexpr size_t kTreeItems = 120;
    static constexpr size_t kSizeFiles = 240;
    static constexpr size_t kNestedChildren = 8;
};

}  // namespace diskcore
