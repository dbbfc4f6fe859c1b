// SPDX-License-Identifier: MIT
// What the storage map draws and how items are labelled: computed from the
// published state on each read.
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/DeveloperEngine.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/MapItems.h"
#include "model/ScanDerivation.h"
#include "model/StorageLabels.h"

namespace zizarer {

// Returns a copy of the selected node, or nothing when there is no scan, no selection, or an id
// outside the scan.
std::optional<diskcore::DiskNode> ExplorerModel::node() const {
    if (!m_scan || !m_selected || *m_selected < 0 || *m_selected >= static_cast<int64_t>(m_scan->nodes.size())) {
        return std::nullopt;
    }
    return m_scan->nodes[static_cast<size_t>(*m_selected)];
}

namespace {

// Takes the count from the index when it covers the node's id. Without it a file counts as 1 and a
// folder as 0, since its contents are not counted here.
int64_t entriesOf(const diskcore::DiskNode& node, const StorageMapIndex* index) {
    if (index && node.id >= 0 && node.id < static_cast<int64_t>(index->fileCounts().size())) {
        return index->fileCounts()[static_cast<size_t>(node.id)];
    }
    return node.isDirectory ? 0 : 1;
}

// The allocated flag matters only for byte measures; counting files ignores it.
int64_t weightOf(const diskcore::DiskNode& node, MapMeasure measure, bool allocated, const StorageMapIndex* index) {
    if (measure == MapMeasure::files) {
        return entriesOf(node, index);
    }
    return allocated ? node.allocatedBytes : node.logicalBytes;
}

}  // namespace

int64_t ExplorerModel::fileEntries(const diskcore::DiskNode& node) const { return entriesOf(node, m_mapIndex.get()); }

int64_t ExplorerModel::mapWeight(const diskcore::DiskNode& node) const {
    return weightOf(node, m_mapMeasure, m_allocated, m_mapIndex.get());
}

// The returned function captures the measure, the flag and the index handle by value. It no longer
// reads the model, so later changes to the map settings do not affect a weigher already handed
// out.
MapWeight mapWeightOf(const ExplorerModel& model) {
    return [measure = model.mapMeasure(), allocated = model.allocated(),
            index = model.mapIndex()](const diskcore::DiskNode& node) {
        return weightOf(node, measure, allocated, index.get());
    };
}

// Only a weight of exactly 1 takes the singular: 1 gives "1 file entry", 0 gives "0 file entries".
std::string ExplorerModel::mapLabel(int64_t weight) const {
    if (m_mapMeasure == MapMeasure::bytes) {
        return diskcore::DiskFormat::bytes(weight);
    }
    return LocaleFormat::grouped(weight) + (weight == 1 ? " file entry" : " file entries");
}

StorageKind ExplorerModel::storageKind(const diskcore::DiskNode& node) const {
    // An id the index does not cover gets the generic kind, as does every node while there is no
    // index.
    if (!m_mapIndex || node.id < 0 || node.id >= static_cast<int64_t>(m_mapIndex->kinds().size())) {
        return StorageKind::generic;
    }
    return m_mapIndex->kinds()[static_cast<size_t>(node.id)];
}

NodeList ExplorerModel::mapItems() const {
    if (!m_scan) {
        return {};
    }
    // This weigher reads the model's current settings at each call, unlike the one from
    // mapWeightOf.
    return mapItemsOf(*m_scan, m_focus, [this](const diskcore::DiskNode& node) { return mapWeight(node); });
}

// Returns the direct children of the focus, heaviest first, or an empty list when the focus is
// outside the scan. The result holds copies of the nodes.
std::vector<diskcore::DiskNode> mapItemsOf(const diskcore::ScanResult& scan, int64_t focus, const MapWeight& weight) {
    if (focus < 0 || focus >= static_cast<int64_t>(scan.nodes.size())) {
        return {};
    }
    // Sorted by index, copied once: a node is the larger part of the work.
    const auto children = scan.children(focus);
    // Each pair is weight, then child id. The weight is worked out once per child here, not again
    // in every comparison.
    std::vector<std::pair<int64_t, int64_t>> weights;
    weights.reserve(children.size());
    for (int64_t child : children) {
        weights.emplace_back(weight(scan.nodes[static_cast<size_t>(child)]), child);
    }
    // Only weights are compared, and the stable sort keeps equal ones in child order: children 4,
    // 7 and 9 weighing 10, 30 and 10 come out as 7, 4, 9.
    std::stable_sort(weights.begin(), weights.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    NodeList sorted;
    sorted.reserve(weights.size());
    for (const auto& [w, id] : weights) {
        sorted.push_back(scan.nodes[static_cast<size_t>(id)]);
    }
    return sorted;
}

std::string ExplorerModel::itemSizeDescription(const diskcore::DiskNode& node) const {
    // An allocated size of zero on an item with shared files is labelled as shared instead of as a
    // plain size.
    if (m_allocated && node.allocatedBytes == 0 && m_allocationIndex &&
        m_allocationIndex->summary(node).sharedFiles > 0) {
        return "Shared";
    }
    return StorageLabels::size(node, m_allocated, false);
}

std::string ExplorerModel::folderSizeDescription(const diskcore::DiskNode& node) const {
    if (m_allocated && m_allocationIndex) {
        auto summary = m_allocationIndex->summary(node);
        // One shared file is enough for this label. When the summary has no exclusive figure, the
        // text reads "Unknown exclusive · Shared storage".
        if (summary.sharedFiles > 0) {
            std::string exclusive =
                summary.exclusiveBytes ? diskcore::DiskFormat::bytes(*summary.exclusiveBytes) : std::string("Unknown");
            return exclusive + " exclusive · Shared storage";
        }
    }
    // Reached for logical sizes, without an allocation index, or when nothing in the folder is
    // shared.
    return StorageLabels::size(node, m_allocated, false) + " in this folder";
}

}  // namespace zizarer
