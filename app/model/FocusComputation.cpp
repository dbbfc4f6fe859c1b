// SPDX-License-Identifier: MIT
#include "model/FocusComputation.h"

#include <algorithm>

#include "diskcore/scan/NodeRanking.h"
#include "model/NameMatch.h"
#include "model/SubtreeWalk.h"

namespace zizarer {

namespace {

// True when `id` or one of its folders up to `focus` is in `removed`.
bool removedBelow(const diskcore::ScanResult& scan, int64_t id, int64_t focus, const std::set<int64_t>& removed) {
    while (id >= 0 && id < static_cast<int64_t>(scan.nodes.size())) {
        // Checked before the stop at `focus`, so a removed focus hides everything below it.
        if (removed.count(id)) {
            return true;
        }
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        // A parent is expected to have a smaller id than its child. Stopping when it does not
        // makes `id` fall with each step, so the climb ends even on a malformed tree.
        if (id == focus || !node.hasParent() || node.parentId >= id) {
            return false;
        }
        id = node.parentId;
    }
    return false;
}

}  // namespace

FocusResult computeFocus(const diskcore::ScanResult& scan, int64_t focus, const std::string& search, bool allocated,
                         MapMode mode, const diskcore::CancellationToken& cancel, const std::set<int64_t>& removed) {
    FocusResult result;
    NameMatch match(search);
    // With nothing removed, the climb to the focus is skipped for each node.
    auto gone = [&](int64_t id) { return !removed.empty() && removedBelow(scan, id, focus, removed); };
    auto size = [allocated](const diskcore::DiskNode& node) {
        return allocated ? node.allocatedBytes : node.logicalBytes;
    };
    for (int64_t child : scan.children(focus)) {
        const auto& node = scan.nodes[static_cast<size_t>(child)];
        if (match.matches(node.name) && !gone(child)) {
            result.visible.push_back(node);
        }
    }
    // A stable sort, because equal sizes must keep their child order.
    std::stable_sort(result.visible.begin(), result.visible.end(),
                     [&](const auto& a, const auto& b) { return size(a) > size(b); });
    // The other modes show only the children, so they return without walking the subtree and leave
    // `ranked`, `summary` and `rows` empty.
    if (mode != MapMode::top && mode != MapMode::types) {
        return result;
    }
    diskcore::NodeRanking ranking(kFocusRankingLimit, allocated);
    walkFiles(
        scan, focus, [&cancel](size_t) { return cancel.isCancelled(); },
        [&](const diskcore::DiskNode& node) {
            // The search is applied to each file's own name: a folder whose name matches does not
            // bring in the files inside it.
            if (!match.matches(node.name) || gone(node.id)) {
                return;
            }
            if (mode == MapMode::top) {
                ranking.insert(node);
            } else {
                result.summary.insert(node, size(node));
            }
        });
    // The walk fed only one of the two, so the other yields an empty list: in top mode `rows` is
    // empty, in types mode `ranked`. After a cancelled walk these cover the files reached so far.
    result.ranked = ranking.sorted();
    result.rows = result.summary.sort(kFileTypeRowLimit);
    return result;
}

}  // namespace zizarer
