// SPDX-License-Identifier: MIT
// Visits every item below a folder of a scan without recursion.
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace zizarer {

// Depth first with an explicit stack that starts as `root` alone: a folder
// pushes its children in stored order (so its last child comes next), any
// other node goes to `visit(node)`. Before each node taken off the stack
// `poll(count)` is asked (count = nodes taken so far); a true answer stops
// the walk. `root` must name a node of `scan`. Any thread.
template <typename Poll, typename Visit>
void walkFiles(const diskcore::ScanResult& scan, int64_t root, Poll&& poll, Visit&& visit) {
    std::vector<int64_t> stack{root};
    size_t taken = 0;
    while (!stack.empty()) {
        int64_t id = stack.back();
        stack.pop_back();
        if (poll(taken++)) {
            return;
        }
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (node.isDirectory) {
            for (int64_t child : scan.children(node)) {
                stack.push_back(child);
            }
            continue;
        }
        visit(node);
    }
}

}  // namespace zizarer
