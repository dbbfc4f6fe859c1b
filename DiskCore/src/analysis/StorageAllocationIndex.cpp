// SPDX-License-Identifier: MIT
#include "diskcore/analysis/StorageAllocationIndex.h"

#include <algorithm>
#include <map>
#include <unordered_set>

#include "diskcore/foundation/Saturating.h"

namespace diskcore {

namespace {

// The parent the walks up the tree may take: a smaller id, so a damaged tree
// cannot loop. None at the root or outside the scan.
std::optional<int64_t> walkParent(const ScanResult& scan, int64_t id) {
    if (id < 0 || id >= static_cast<int64_t>(scan.nodes.size())) {
        return std::nullopt;
    }
    const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
    if (!node.hasParent() || node.parentId >= id || node.parentId < 0) {
        return std::nullopt;
    }
    return node.parentId;
}

// The lowest node above or at every one of `names`; none when the walks
// never meet.
std::optional<int64_t> lowestHolder(const ScanResult& scan, const std::vector<int64_t>& names) {
    std::vector<int64_t> path;  // from the holder so far up to the root
    // Needs at least one name; the constructor meets this by adding a name whenever it creates an
    // entry.
    for (std::optional<int64_t> at = names.front(); at; at = walkParent(scan, *at)) {
        path.push_back(*at);
    }
    for (size_t i = 1; i < names.size() && !path.empty(); ++i) {
        std::optional<int64_t> at = names[i];
        auto met = path.end();
        for (; at; at = walkParent(scan, *at)) {
            met = std::find(path.begin(), path.end(), *at);
            if (met != path.end()) {
                break;
            }
        }
        // A break leaves `at` set, so an empty `at` means this walk ran out without touching the
        // path.
        if (!at) {
            return std::nullopt;
        }
        // Drops the nodes below the meeting point, so the front is the lowest holder of the names
        // handled so far. With the path 9, 5, 2, 0 and a second name walking 7, 2, nodes 9 and 5
        // go and 2 becomes the front.
        path.erase(path.begin(), met);
    }
    return path.empty() ? std::nullopt : std::optional<int64_t>(path.front());
}

}  // namespace

// Works in two passes. The first adds each recorded file to its own node and its ancestors, and
// sets files with several names aside. The second credits those files from the lowest node that
// holds all their names, which is known only once every detail has been read.
StorageAllocationIndex::StorageAllocationIndex(const ScanResult& scan,
                                               const CancellationCheck& check)
    : m_recorded(scan.fileAllocationDetails.has_value()) {
    const auto& details = scan.allocationDetails();
    const int64_t count = static_cast<int64_t>(scan.nodes.size());
    // Files with several names, by device and inode: the names the scan saw
    // and what the file frees (absent when it is unknown or the names
    // disagree).
    struct Linked {
        uint32_t linkCount = 0;
        std::optional<int64_t> bytes;
        std::vector<int64_t> names;
    };
    std::map<std::pair<uint64_t, uint64_t>, Linked> linked;
    for (size_t i = 0; i < details.size(); ++i) {
        if ((i & 255) == 0) {
            poll(check);
        }
        const FileAllocationDetail& detail = details[i];
        if (detail.nodeID < 0 || detail.nodeID >= count) {
            continue;
        }
        const DiskNode& file = scan.nodes[static_cast<size_t>(detail.nodeID)];
        std::optional<int64_t> privatePart;
        if (detail.privateBytes && *detail.privateBytes >= 0 && detail.reportedBytes >= 0) {
            // The private part is capped by the reported size: 300 private bytes of 200 reported
            // count as 200.
            privatePart = std::min(*detail.privateBytes, detail.reportedBytes);
        }
        std::optional<int64_t> contribution;
        // A file with one name frees its private part with any node that contains it. A file with
        // several names frees nothing while another name remains, so it contributes nothing on
        // this first walk.
        if (detail.linkCount <= 1) {
            contribution = privatePart;
        } else if (file.inode != 0 && !file.isDirectory) {
            // Counted below, for the node that holds all its names.
            auto [found, fresh] = linked.try_emplace({file.device, file.inode});
            Linked& names = found->second;
            if (fresh) {
                names.linkCount = detail.linkCount;
                names.bytes = privatePart;
            } else if (names.linkCount != detail.linkCount || names.bytes != privatePart) {
                // Once cleared, the value stays absent: a later name either differs from it and
                // clears it again, or has no private part itself. The second pass then skips the
                // file.
                names.bytes.reset();
            }
            names.names.push_back(detail.nodeID);
        }
        int64_t current = detail.nodeID;
        while (current >= 0 && current < count) {
            Adjustment& adjustment = m_adjustments[current];
            // The attributed sum takes the full allocated size even where nothing is known to be
            // freed, because summary() replaces that size with the exclusive sum.
            if (file.allocatedBytes >= 0) {
                adjustment.attributed = saturatingAdd(adjustment.attributed, file.allocatedBytes);
            }
            if (contribution) {
                adjustment.exclusive = saturatingAdd(adjustment.exclusive, *contribution);
            }
            // One file without a private size makes itself and its ancestors unknown, and
            // summary() then gives no exclusive bytes for them.
            adjustment.unknown = adjustment.unknown || !detail.privateBytes;
            adjustment.sharedFiles += detail.sharesStorage ? 1 : 0;
            const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
            if (!node.hasParent() || node.parentId >= current) {
                break;
            }
            current = node.parentId;
        }
    }
    size_t position = 0;
    for (auto& [identity, names] : linked) {
        if ((position++ & 255) == 0) {
            poll(check);
        }
        if (!names.bytes || names.names.size() != names.linkCount) {
            continue;  // a name outside the scan keeps the file
        }
        auto holder = lowestHolder(scan, names.names);
        if (!holder) {
            continue;
        }
        // The current size of m_linkedNames is where this file's names will start, so it must be
        // read before the insert.
        m_linkedFiles.push_back(LinkedFile{*holder, *names.bytes, m_linkedNames.size(), names.names.size()});
        m_linkedNames.insert(m_linkedNames.end(), names.names.begin(), names.names.end());
        // Every node from the holder upwards contains all the names. For names under nodes 4 and 6
        // with holder 2, the bytes go to 2 and its ancestors but not to 4 or 6.
        for (std::optional<int64_t> at = holder; at; at = walkParent(scan, *at)) {
            Adjustment& adjustment = m_adjustments[*at];
            adjustment.exclusive = saturatingAdd(adjustment.exclusive, *names.bytes);
        }
    }
}

// Adds up the outermost chosen nodes, then the files whose names are spread over several of them.
// Duplicate ids and ids outside the scan are dropped, an empty selection gives 0, and one
// outermost node with unknown bytes makes the whole result absent.
std::optional<int64_t> StorageAllocationIndex::selectionExclusiveBytes(const ScanResult& scan,
                                                                       const std::vector<int64_t>& ids) const {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    std::unordered_set<int64_t> chosen;
    for (int64_t id : ids) {
        if (id >= 0 && id < count) {
            chosen.insert(id);
        }
    }
    // Whether a node lies at or below a chosen one; each node is walked once.
    std::unordered_map<int64_t, bool> inside;
    auto covered = [&](int64_t id) {
        std::vector<int64_t> walked;
        bool answer = false;
        for (std::optional<int64_t> at = id; at; at = walkParent(scan, *at)) {
            if (auto known = inside.find(*at); known != inside.end()) {
                answer = known->second;
                break;
            }
            walked.push_back(*at);
            if (chosen.count(*at)) {
                answer = true;
                break;
            }
        }
        // The walk stops at the first chosen or already known node, so everything passed on the
        // way shares its answer.
        for (int64_t node : walked) {
            inside.emplace(node, answer);
        }
        return answer;
    };
    int64_t total = 0;
    size_t outermost = 0;
    for (int64_t id : chosen) {
        // A node below another chosen one is already part of that node's sum. The question goes to
        // the parent because the node itself is chosen and would always count as covered.
        if (auto parent = walkParent(scan, id); parent && covered(*parent)) {
            continue;
        }
        ++outermost;
        auto own = summary(scan.nodes[static_cast<size_t>(id)]).exclusiveBytes;
        if (!own) {
            return std::nullopt;
        }
        total = saturatingAdd(total, *own);
    }
    // A single outermost node already includes the linked files it holds completely, so there is
    // nothing left to add.
    if (outermost < 2) {
        return total;
    }
    // Files whose names spread over several chosen nodes.
    for (const LinkedFile& file : m_linkedFiles) {
        if (covered(file.holder)) {
            continue;  // counted with the node that holds it
        }
        bool all = true;
        // The bytes are freed only if every name goes: with names under 4, 6 and 8, choosing 4 and
        // 6 adds nothing.
        for (size_t i = 0; all && i < file.nameCount; ++i) {
            all = covered(m_linkedNames[file.firstName + i]);
        }
        if (all) {
            total = saturatingAdd(total, file.bytes);
        }
    }
    return total;
}

StorageAllocationIndex::Adjustment StorageAllocationIndex::adjustment(int64_t id) const {
    // Nodes with no recorded file at or below them have no entry and get a default Adjustment.
    auto found = m_adjustments.find(id);
    return found == m_adjustments.end() ? Adjustment{} : found->second;
}

StorageAllocationSummary StorageAllocationIndex::summary(const DiskNode& node) const {
    const Adjustment adjust = adjustment(node.id);
    StorageAllocationSummary out;
    // Set before the early returns, so the count is available even when the exclusive bytes are
    // not.
    out.sharedFiles = adjust.sharedFiles;
    if (node.scanIncomplete()) {
        out.isIncomplete = true;
        return out;
    }
    out.isIncomplete = node.contentsUnreadable();
    if (out.isIncomplete || !m_recorded || adjust.unknown) {
        return out;
    }
    // attributed is never negative, so the difference cannot overflow.
    const int64_t base =
        node.allocatedBytes > adjust.attributed ? node.allocatedBytes - adjust.attributed : 0;
    // Storage without a recorded detail counts as exclusive in full. With 1000 bytes allocated,
    // 600 attributed and 200 exclusive, the result is 400 + 200 = 600.
    out.exclusiveBytes = saturatingAdd(base, adjust.exclusive);
    return out;
}

}  // namespace diskcore
