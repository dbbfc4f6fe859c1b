// SPDX-License-Identifier: MIT
#include "diskcore/analysis/StorageMapIndex.h"

#include <algorithm>

#include "analysis/StorageKindRules.h"
#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/foundation/Saturating.h"

namespace diskcore {

namespace {

// Gives every node a storage kind and a file count, and collects the review candidates. The
// constructors make sure the name index fits the scan and then call build(). Its first walk hands
// the categories of the group roots down the tree and uses the metadata rules where none applies;
// its second walk adds file counts upwards. Both rely on parents having smaller ids than their
// children and ignore parent links that break this. kNoCategory must stay different from every
// DeveloperCategory value.
constexpr uint8_t kNoCategory = 0xFF;

bool isReviewCategory(uint8_t category) {
    switch (static_cast<DeveloperCategory>(category)) {
        case DeveloperCategory::packageCaches:
        case DeveloperCategory::nodeModules:
        case DeveloperCategory::installedModules:
        case DeveloperCategory::buildOutputs:
        case DeveloperCategory::aiCaches: return true;
        default: return false;
    }
}

}  // namespace

StorageMapIndex::StorageMapIndex(const ScanResult& scan,
                                 const std::optional<std::vector<DeveloperGroup>>& groups,
                                 const CancellationCheck& check) {
    ScanNameIndex names(scan, check);
    if (groups) {
        build(scan, names.data(), *groups, check);
    } else {
        build(scan, names.data(), DeveloperInsights::analyze(scan, names, Date::now(), check),
              check);
    }
}

StorageMapIndex::StorageMapIndex(const ScanResult& scan, const ScanNameIndex& names,
                                 const std::vector<DeveloperGroup>& groups,
                                 const CancellationCheck& check) {
    // build() reads names by node id, so an index of another size is replaced by a fresh one.
    if (names.size() == scan.nodes.size()) {
        build(scan, names.data(), groups, check);
    } else {
        ScanNameIndex own(scan, check);
        build(scan, own.data(), groups, check);
    }
}

void StorageMapIndex::build(const ScanResult& scan, const NameInfo* names,
                            const std::vector<DeveloperGroup>& groups,
                            const CancellationCheck& check) {
    const size_t n = scan.nodes.size();
    std::vector<uint8_t> categories(n, kNoCategory);
    for (const DeveloperGroup& group : groups) {
        for (int64_t root : group.rootIDs) {
            if (root >= 0 && static_cast<size_t>(root) < n) {
                // If two groups list the same root, the later group wins.
                categories[static_cast<size_t>(root)] = static_cast<uint8_t>(group.category);
            }
        }
    }
    m_kinds.assign(n, StorageKind::generic);
    m_fileCounts.assign(n, 0);
    m_reviewCandidates.clear();

    for (size_t id = 0; id < n; ++id) {
        if ((id & 255) == 0) {
            poll(check);
        }
        const DiskNode& node = scan.nodes[id];
        // Only a parent with a smaller id has its final category by now.
        const bool parentSeen = node.parentId >= 0 && static_cast<size_t>(node.parentId) < id;
        uint8_t& category = categories[id];
        // A node that is itself a group root keeps its own category; others inherit, so a category
        // reaches down until another root replaces it.
        if (category == kNoCategory && parentSeen) {
            category = categories[static_cast<size_t>(node.parentId)];
        }
        if (category != kNoCategory) {
            m_kinds[id] = storageKind(static_cast<DeveloperCategory>(category));
        } else {
            ChildEvidence evidence;
            if (node.isDirectory) {
                for (int64_t child : scan.children(node)) {
                    if (child >= 0 && static_cast<size_t>(child) < n) {
                        evidence.add(names[child]);
                    }
                }
            }
            m_kinds[id] = metadataKind(node.isDirectory, names[id], evidence);
        }
        if (category != kNoCategory && isReviewCategory(category)) {
            const bool parentInside = node.parentId >= 0 && static_cast<size_t>(node.parentId) < n;
            // Only the top node of a stretch with one category is listed: if folder 10 passes its
            // category to 11 and 12, just 10 becomes a candidate.
            if (!parentInside || categories[static_cast<size_t>(node.parentId)] != category) {
                // Ids are appended in ascending order, which the binary search in
                // isReviewCandidate() depends on.
                m_reviewCandidates.push_back(static_cast<int64_t>(id));
            }
        }
        if (!node.isDirectory) {
            m_fileCounts[id] = 1;
        }
    }
    // Going from high to low ids, a node has received the counts of all its children before it
    // passes its own on. With files 3 and 4 in folder 2, folder 2 reaches 2 and then adds 2 to its
    // parent. The loop form also handles an empty scan without wrapping the unsigned index.
    for (size_t id = n; id-- > 0;) {
        if ((id & 255) == 0) {
            poll(check);
        }
        const DiskNode& node = scan.nodes[id];
        if (node.parentId >= 0 && static_cast<size_t>(node.parentId) < id) {
            int64_t& parent = m_fileCounts[static_cast<size_t>(node.parentId)];
            parent = saturatingAdd(parent, m_fileCounts[id]);
        }
    }
}

bool StorageMapIndex::isReviewCandidate(int64_t id) const {
    return std::binary_search(m_reviewCandidates.begin(), m_reviewCandidates.end(), id);
}

}  // namespace diskcore
