// SPDX-License-Identifier: MIT
#include "diskcore/map/FlatFileRanking.h"

#include <limits>

#include "diskcore/scan/NodeRanking.h"

namespace diskcore {

// Walks everything below the focused node with an explicit stack and offers each entry that is not
// a real folder to a NodeRanking created with the limit. The count and total cover all those
// entries, whether or not the ranking keeps them. The focused node itself is not counted, and a
// focus outside the scan gives an empty result.
FlatFileRanking FlatFileRanking::collect(const ScanResult& scan, int64_t focus, bool allocated, bool countEntries,
                                         int64_t limit, const CancellationCheck& check) {
    FlatFileRanking out;
    const auto n = static_cast<int64_t>(scan.nodes.size());
    if (focus < 0 || focus >= n) {
        return out;
    }
    NodeRanking ranking(limit, allocated);
    std::vector<int64_t> stack = scan.children(focus).toVector();
    while (!stack.empty()) {
        const int64_t id = stack.back();
        stack.pop_back();
        if (check) {
            check();
        }
        if (id < 0 || id >= n) {
            continue;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        // A directory that is also a symlink is not entered; it counts as an entry.
        if (node.isDirectory && !node.isSymlink) {
            for (int64_t child : scan.children(node)) {
                stack.push_back(child);
            }
            continue;
        }
        const int64_t size = allocated ? node.allocatedBytes : node.logicalBytes;
        const int64_t add = countEntries ? 1 : std::max<int64_t>(size, 0);
        // The total sticks at the maximum instead of wrapping.
        if (__builtin_add_overflow(out.total, add, &out.total)) {
            out.total = std::numeric_limits<int64_t>::max();
        }
        ranking.insert(node);
        out.count += 1;
    }
    out.files = ranking.sorted();
    return out;
}

}  // namespace diskcore
