// SPDX-License-Identifier: MIT
#include "diskcore/scan/NodeRanking.h"

#include <algorithm>

namespace diskcore {

// Keeps the nodes with the largest keys, at most m_limit of them, without storing the rest. insert
// maintains a min-heap, so the weakest kept node sits at index 0 and one comparison can reject a
// newcomer. sorted orders a copy from largest to smallest, so inserting may go on afterwards. A
// negative limit counts as zero and keeps nothing.
NodeRanking::NodeRanking(int64_t limit, bool allocated) : m_limit(limit < 0 ? 0 : limit), m_allocated(allocated) {
    m_heap.reserve(static_cast<size_t>(std::min<int64_t>(m_limit, 4096)));
}

void NodeRanking::insert(const DiskNode& node) {
    if (m_limit == 0) {
        return;
    }
    if (static_cast<int64_t>(m_heap.size()) < m_limit) {
        m_heap.push_back(node);
        size_t i = m_heap.size() - 1;
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (key(m_heap[i]) >= key(m_heap[parent])) {
                break;
            }
            std::swap(m_heap[i], m_heap[parent]);
            i = parent;
        }
        return;
    }
    // With a limit of 3 and keys 5, 8 and 9 kept, another 5 is dropped, while a 7 replaces the old
    // 5.
    if (key(m_heap[0]) >= key(node)) {
        return;
    }
    m_heap[0] = node;
    size_t current = 0;
    size_t child = 1;
    while (child < m_heap.size()) {
        // The smaller child must move up, or it would end below a larger key.
        if (child + 1 < m_heap.size() && key(m_heap[child + 1]) < key(m_heap[child])) {
            ++child;
        }
        if (key(m_heap[child]) >= key(m_heap[current])) {
            break;
        }
        std::swap(m_heap[child], m_heap[current]);
        current = child;
        child = 2 * current + 1;
    }
}

std::vector<DiskNode> NodeRanking::sorted() const {
    std::vector<DiskNode> out = m_heap;
    std::stable_sort(out.begin(), out.end(), [this](const DiskNode& a, const DiskNode& b) { return key(a) > key(b); });
    return out;
}

}  // namespace diskcore
