// SPDX-License-Identifier: MIT
// The words of the storage map: kind labels, shares, item status lines,
// captions, and the rules of its staging button and context menu.
#pragma once

#include <string>
#include <vector>

#include "diskcore/analysis/StorageKind.h"
#include "diskcore/map/MapGeometry.h"
#include "diskcore/scan/DiskNode.h"
#include "model/FileKind.h"
#include "model/Workspace.h"

namespace zizarer {

class ExplorerModel;

// One entry of the map's own context menu (a separator has an empty title).
struct MapMenuEntry {
    enum class Action { inspect, open, reveal, stage, separator };
    Action action = Action::separator;
    std::string title;
    bool enabled = true;
    friend bool operator==(const MapMenuEntry&, const MapMenuEntry&) = default;
};

// The staging button under the map.
struct MapStagingState {
    std::string title;
    bool enabled = false;
    std::string help;
    bool coveredByParent = false;
    friend bool operator==(const MapStagingState&, const MapStagingState&) = default;
};

// Pure functions of their arguments and of the model's state at the call.
// Interface thread.
class MapTexts {
public:
    static std::string kindLabel(diskcore::StorageKind kind);
    static std::string fileKindLabel(FileKind kind);
    // "0%" for a total that is not positive; "<0.1%" for a share below a
    // thousandth; else one fraction digit in the user's locale ("25.0%").
    static std::string shareLabel(int64_t value, double total);
    // "<kind>[ · Review candidate][ · In Cleanup | In Cleanup with containing folder]".
    static std::string itemStatus(const ExplorerModel& model, const diskcore::DiskNode& node);
    // The caption of a mode under the map ("size" selects the treemap's
    // all-files caption).
    static std::string caption(MapMode mode, bool treemapBySize);
    // "<caption> <measure note> Filters dim nonmatching tiles without changing area."
    static std::string captionLine(const ExplorerModel& model, bool treemapBySize);
    static MapStagingState stagingState(const ExplorerModel& model);
    // The map's own menu for `node`: Inspect, Open Folder (folders only),
    // Reveal in Files, a separator, and Add to Cleanup / Added to Cleanup
    // (enabled only when the model is not busy, the item is not staged and
    // has a parent).
    static std::vector<MapMenuEntry> menuEntries(const ExplorerModel& model, const diskcore::DiskNode& node);
    // Whether a tile's label area can hold a readable label: wider than 55
    // and at least 28 high (the mind map's boxes are exactly 28 high). A
    // smaller area gets no label at all.
    static bool hasLabelRoom(const diskcore::MapRect& labelRect);
    // The accessible name of the map: "<title> of <n> items. Select items using the list below."
    static std::string accessibleName(MapMode mode, size_t items);
};

}  // namespace zizarer
