// SPDX-License-Identifier: MIT
#include "model/FocusComputation.h"

#include <algorithm>

#include "diskcore/scan/NodeRanking.h"
#include "model/NameMatch.h"

namespace zizarer {

FocusResult computeFocus(const diskcore::ScanResult& scan, int64_t focus, const std::string& search, bool allocated,
                         MapMode mode, const diskcore::CancellationToken& cancel) {
    FocusResult result;
    NameMatch match(search);
    auto size = [allocated](const diskcore::DiskNode& node) {
        return allocated ? node.allocatedBytes : node.logicalBytes;
    };
    for (int64_t child : scan.children(focus)) {
        const auto& node = scan.nodes[static_cast<size_t>(child)];
        if (match.matches(node.name)) {
            result.visible.push_back(node);
        }
    }
    std::stable_sort(result.visible.begin(), result.visible.end(),
                     [&](const auto& a, const auto& b) { return size(a) > size(b); });
    if (mode != MapMode::top && mode != MapMode::types) {
        return result;
    }
    diskcore::NodeRanking ranking(kFocusRankingLimit, allocated);
    std::vector<int64_t> stack{focus};
    while (!stack.empty()) {
        int64_t id = stack.back();
        stack.pop_back();
        if (cancel.isCancelled()) {
            break;
        }
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (node.isDirectory) {
            for (int64_t child : scan.children(node)) {
                stack.push_back(child);
            }
            continue;
        }
        if (!match.matches(node.name)) {
            continue;
        }
        if (mode == MapMode::top) {
            ranking.insert(node);
        } else {
            result.summary.insert(node, size(node));
        }
    }
    result.ranked = ranking.sorted();
    result.rows = result.summary.sort(kFileTypeRowLimit);
    return result;
}

}  // namespace zizarer
