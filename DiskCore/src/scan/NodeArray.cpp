// SPDX-License-Identifier: MIT
#include "diskcore/scan/NodeArray.h"

#include <algorithm>
#include <memory>

namespace diskcore {

// Stores nodes in separately allocated chunks, so appending does not move the nodes already there
// and references to them survive a push_back. m_size counts the slots in use, and the last chunk
// may be partly filled.
NodeArray::NodeArray(const NodeArray& other) { *this = other; }

NodeArray& NodeArray::operator=(const NodeArray& other) {
    if (this == &other) {
        return *this;
    }
    clear();
    for (size_t c = 0; c < other.m_chunks.size(); ++c) {
        m_chunks.push_back(allocatePopulated<DiskNode>(chunkCapacity(c)));
        size_t start = capacityOf(c);
        size_t count = std::min(chunkCapacity(c), other.m_size - start);
        std::uninitialized_copy_n(other.m_chunks[c].get(), count, m_chunks.back().get());
    }
    // Set last, so if an allocation throws midway the array still counts as empty.
    m_size = other.m_size;
    return *this;
}

DiskNode& NodeArray::push_back(const DiskNode& node) {
    if (m_size == capacityOf(m_chunks.size())) {
        m_chunks.push_back(allocatePopulated<DiskNode>(chunkCapacity(m_chunks.size())));
    }
    DiskNode* slot = std::construct_at(&(*this)[m_size], node);
    ++m_size;
    return *slot;
}

void NodeArray::clear() {
    m_chunks.clear();
    m_size = 0;
}

void NodeArray::truncate(size_t count) {
    if (count >= m_size) {
        return;
    }
    m_size = count;
    size_t chunks = 0;
    // Finds the fewest chunks that hold count nodes; a count of 0 keeps none.
    while (capacityOf(chunks) < count) {
        ++chunks;
    }
    m_chunks.resize(chunks);
}

}  // namespace diskcore
