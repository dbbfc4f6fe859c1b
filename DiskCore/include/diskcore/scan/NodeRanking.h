// SPDX-License-Identifier: MIT
// The N largest of a stream of nodes, without sorting the stream.
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/scan/DiskNode.h"

namespace diskcore {

// A bounded min-heap keyed by allocated or logical bytes. A node displaces
// the smallest kept node only when its key is strictly greater, so among
// equal keys the earlier offered node stays. Kept nodes are copies whose
// names point into their scan, which must outlive the ranking's use. A plain
// value for one job at a time.
class NodeRanking {
public:
    // A limit of 0 or less keeps nothing.
    NodeRanking(int64_t limit, bool allocated);

    void insert(const DiskNode& node);
    // The kept nodes, largest key first; equal keys keep their heap order.
    std::vector<DiskNode> sorted() const;

    int64_t limit() const { return m_limit; }
    size_t size() const { return m_heap.size(); }

private:
    int64_t key(const DiskNode& node) const { return m_allocated ? node.allocatedBytes : node.logicalBytes; }

    std::vector<DiskNode> m_heap;
    int64_t m_limit;
    bool m_allocated;
};

}  // namespace diskcore
