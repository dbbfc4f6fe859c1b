// SPDX-License-Identifier: MIT
#include "pages/map/MapTexts.h"

#include <QLocale>
#include <cmath>
#include <set>

#include "diskcore/analysis/StorageMapIndex.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"

namespace zizarer {

// Turns the model's state and single nodes into the words and button states that the storage map
// shows. Nothing is kept between calls, so each result is a snapshot that must be asked for again
// after the model changes. The staging texts rest on two questions put to the model's staged set:
// whether the item itself is in it, and whether hasAncestor() finds the item covered by it.
// captionLine() builds on caption(), and itemStatus() starts from kindLabel().
std::string MapTexts::kindLabel(diskcore::StorageKind kind) {
    using diskcore::StorageKind;
    switch (kind) {
    case StorageKind::code: return "Code";
    case StorageKind::caches: return "Caches";
    case StorageKind::toolchains: return "Toolchains";
    case StorageKind::packages: return "Packages";
    case StorageKind::git: return "Git";
    case StorageKind::media: return "Media";
    case StorageKind::documents: return "Documents";
    case StorageKind::agents: return "AI & agents";
    case StorageKind::generic: return "Other";
    }
    // The switch has no default, so a compiler can warn about an enumerator left out; this line
    // answers for a value outside the list.
    return "Other";
}

std::string MapTexts::fileKindLabel(FileKind kind) {
    switch (kind) {
    case FileKind::archives: return "Archives";
    case FileKind::diskImages: return "Disk images";
    case FileKind::installers: return "Installers";
    case FileKind::media: return "Media";
    case FileKind::documents: return "Documents";
    case FileKind::code: return "Code";
    case FileKind::data: return "Data";
    case FileKind::binaries: return "Binaries";
    case FileKind::other: return "Other";
    }
    return "Other";
}

std::string MapTexts::shareLabel(int64_t value, double total) {
    // Written as a negation so that a NaN total also ends here, before the division.
    if (!(total > 0)) {
        return "0%";
    }
    // A value below 1, negative ones included, counts as no share and prints as zero with one
    // fraction digit.
    const double share = value < 1 ? 0.0 : static_cast<double>(value) / total;
    // One part in 5000 is 0.0002 and would round to 0.0 below, so a small but real share is marked
    // as such. Exactly 0.001 goes on to the number.
    if (share > 0 && share < 0.001) {
        return "<0.1%";
    }
    return LocaleFormat::displayLocale().toString(share * 100, 'f', 1).toStdString() + "%";
}

std::string MapTexts::itemStatus(const ExplorerModel& model, const diskcore::DiskNode& node) {
    std::string out = kindLabel(model.storageKind(node));
    if (const auto& index = model.mapIndex()) {
        const auto& candidates = index->reviewCandidates();
        // hasAncestor() is given a set, so the candidate list is copied into one on each call; the
        // cost grows with the number of candidates.
        const NodeIDSet set(candidates.begin(), candidates.end());
        if (model.hasAncestor(node.id, set)) {
            out += " · Review candidate";
        }
    }
    if (model.hasAncestor(node.id, model.staged())) {
        // An item that is staged itself is named as such even when a folder above it is staged
        // too.
        out += model.staged().count(node.id) ? " · In Cleanup" : " · In Cleanup with containing folder";
    }
    return out;
}

std::string MapTexts::caption(MapMode mode, bool treemapBySize) {
    switch (mode) {
    case MapMode::sunburst:
        return "Rings show folder depth; arc length shows size. Up to three levels and the largest 60 children per "
               "level.";
    case MapMode::flame: return "Width shows size; each row is a deeper folder level. Up to four levels.";
    case MapMode::bubbles:
        return "Circle area shows size among the 36 largest items. Select an item below to inspect or open.";
    case MapMode::mindMap:
        return "Branch width shows relative size. The 18 largest items branch from the current folder.";
    case MapMode::treemap:
        return treemapBySize ? "All files below this folder, globally ordered by size. Up to 240 files drawn; the "
                               "remaining area is labelled. Areas use exact weights."
                             : "Folder groups with nested contents. Select to inspect or double-click to open. Up to "
                               "120 top-level items and eight children per visible folder; omitted area is labelled.";
    case MapMode::folders:
    case MapMode::top:
    case MapMode::age:
    case MapMode::types: break;
    }
    return "Area shows size in this folder. Select to inspect; double-click a folder tile or list item to explore it.";
}

std::string MapTexts::captionLine(const ExplorerModel& model, bool treemapBySize) {
    const char* note = model.mapMeasure() == MapMeasure::files
                           ? "Areas count file entries, including links; empty folders have no area."
                           : "Areas use the selected byte measure.";
    return caption(model.mode(), treemapBySize) + " " + note + " Filters dim nonmatching tiles without changing area.";
}

MapStagingState MapTexts::stagingState(const ExplorerModel& model) {
    MapStagingState state;
    const auto& selected = model.selected();
    const bool selectedStaged = selected && model.staged().count(*selected);
    // Being staged directly wins over being covered, so an item that is both still gets the remove
    // title. The test of the selection comes first because an empty one must not be dereferenced.
    state.coveredByParent = selected && !selectedStaged && model.hasAncestor(*selected, model.staged());
    state.title = state.coveredByParent ? "In Cleanup with containing folder"
                  : selectedStaged      ? "Remove from Cleanup"
                                        : "Add to Cleanup";
    // With nothing selected the title stays "Add to Cleanup" and the button is disabled.
    state.enabled = selected && !model.busy() && !state.coveredByParent;
    state.help = state.coveredByParent ? "Remove the containing folder from Cleanup first."
                                       : "Nothing moves until the Cleanup confirmation and preflight.";
    return state;
}

std::vector<MapMenuEntry> MapTexts::menuEntries(const ExplorerModel& model, const diskcore::DiskNode& node) {
    using Action = MapMenuEntry::Action;
    std::vector<MapMenuEntry> entries;
    entries.push_back({Action::inspect, "Inspect", true});
    if (node.isDirectory) {
        entries.push_back({Action::open, "Open Folder", true});
    }
    entries.push_back({Action::reveal, "Show in Files", true});
    entries.push_back({Action::separator, "", true});
    const bool staged = model.staged().count(node.id) > 0;
    // A staged item keeps this entry, disabled, as a statement of its state; the menu offers no
    // removal.
    entries.push_back({Action::stage, staged ? "Added to Cleanup" : "Add to Cleanup",
                       !model.busy() && !staged && node.hasParent()});
    return entries;
}

std::string MapTexts::accessibleName(MapMode mode, size_t items) {
    return std::string(rawValue(mode)) + " of " + std::to_string(items) + (items == 1 ? " item" : " items") +
           ". Select items using the list below.";
}

// The width bound is exclusive and the height bound inclusive: 56 by 28 passes, while 55 by 28 and
// 56 by 27 fail.
bool MapTexts::hasLabelRoom(const diskcore::MapRect& labelRect) {
    // At least 28 high, not more: the mind map's boxes are exactly 28 high
    // and are meant to carry their names (the plain label's 12-pixel line
    // fits the 18 left inside its insets).
    return labelRect.width > 55 && labelRect.height >= 28;
}

}  // namespace zizarer
