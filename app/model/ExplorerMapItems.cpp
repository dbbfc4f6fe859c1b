// SPDX-License-Identifier: MIT
// What the storage map draws and how items are labelled: computed from the
// published state on each read.
#include <algorithm>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"

namespace zizarer {

std::optional<diskcore::DiskNode> ExplorerModel::node() const {
    if (!m_scan || !m_selected || *m_selected < 0 || *m_selected >= static_cast<int64_t>(m_scan->nodes.size())) {
        return std::nullopt;
    }
    return m_scan->nodes[static_cast<size_t>(*m_selected)];
}

int64_t ExplorerModel::fileEntries(const diskcore::DiskNode& node) const {
    if (m_mapIndex && node.id >= 0 && node.id < static_cast<int64_t>(m_mapIndex->fileCounts().size())) {
        return m_mapIndex->fileCounts()[static_cast<size_t>(node.id)];
    }
    return node.isDirectory ? 0 : 1;
}

int64_t ExplorerModel::mapWeight(const diskcore::DiskNode& node) const {
    if (m_mapMeasure == MapMeasure::files) {
        return fileEntries(node);
    }
    return m_allocated ? node.allocatedBytes : node.logicalBytes;
}

std::string ExplorerModel::mapLabel(int64_t weight) const {
    if (m_mapMeasure == MapMeasure::bytes) {
        return diskcore::DiskFormat::bytes(weight);
    }
    return LocaleFormat::grouped(weight) + (weight == 1 ? " file entry" : " file entries");
}

StorageKind ExplorerModel::storageKind(const diskcore::DiskNode& node) const {
    if (!m_mapIndex || node.id < 0 || node.id >= static_cast<int64_t>(m_mapIndex->kinds().size())) {
        return StorageKind::generic;
    }
    return m_mapIndex->kinds()[static_cast<size_t>(node.id)];
}

NodeList ExplorerModel::mapItems() const {
    if (!m_scan || m_focus < 0 || m_focus >= static_cast<int64_t>(m_scan->nodes.size())) {
        return {};
    }
    NodeList items;
    for (int64_t child : m_scan->children(m_focus)) {
        items.push_back(m_scan->nodes[static_cast<size_t>(child)]);
    }
    std::vector<std::pair<int64_t, size_t>> weights;
    weights.reserve(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        weights.emplace_back(mapWeight(items[i]), i);
    }
    std::stable_sort(weights.begin(), weights.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    NodeList sorted;
    sorted.reserve(items.size());
    for (const auto& [weight, index] : weights) {
        sorted.push_back(items[index]);
    }
    return sorted;
}

std::string ExplorerModel::itemSizeDescription(const diskcore::DiskNode& node) const {
    if (m_allocated && node.allocatedBytes == 0 && m_allocationIndex &&
        m_allocationIndex->summary(node).sharedFiles > 0) {
        return "Shared";
    }
    return StorageLabels::size(node, m_allocated, false);
}

std::string ExplorerModel::folderSizeDescription(const diskcore::DiskNode& node) const {
    if (m_allocated && m_allocationIndex) {
        auto summary = m_allocationIndex->summary(node);
        if (summary.sharedFiles > 0) {
            std::string exclusive =
                summary.exclusiveBytes ? diskcore::DiskFormat::bytes(*summary.exclusiveBytes) : std::string("Unknown");
            return exclusive + " exclusive · Shared storage";
        }
    }
    return StorageLabels::size(node, m_allocated, false) + " in this folder";
}

}  // namespace zizarer
