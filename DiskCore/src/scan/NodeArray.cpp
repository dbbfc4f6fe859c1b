// SPDX-License-Identifier: MIT
#include "diskcore/scan/NodeArray.h"

#include <algorithm>

namespace diskcore {

NodeArray::NodeArray(const NodeArray& other) { *this = other; }

NodeArray& NodeArray::operator=(const NodeArray& other) {
    if (this == &other) {
        return *this;
    }
    clear();
    for (size_t c = 0; c < other.m_chunks.size(); ++c) {
        size_t count = std::min(kChunkSize, other.m_size - c * kChunkSize);
        // Full chunks stay full; the last one is only as large as it needs.
        size_t capacity = count == kChunkSize ? kChunkSize : std::max<size_t>(count, 1);
        m_chunks.push_back(std::make_unique_for_overwrite<DiskNode[]>(capacity));
        std::copy_n(other.m_chunks[c].get(), count, m_chunks.back().get());
        m_lastCapacity = capacity;
    }
    m_size = other.m_size;
    return *this;
}

DiskNode& NodeArray::push_back(const DiskNode& node) {
    size_t offset = m_size & (kChunkSize - 1);
    if ((m_size >> kChunkShift) == m_chunks.size()) {
        // The first chunk starts small and grows; later chunks are full size.
        m_lastCapacity = m_chunks.empty() ? kFirstCapacity : kChunkSize;
        m_chunks.push_back(std::make_unique_for_overwrite<DiskNode[]>(m_lastCapacity));
    } else if (offset == m_lastCapacity) {
        size_t capacity = std::min(m_lastCapacity * 2, kChunkSize);
        auto grown = std::make_unique_for_overwrite<DiskNode[]>(capacity);
        std::copy_n(m_chunks.back().get(), offset, grown.get());
        m_chunks.back() = std::move(grown);
        m_lastCapacity = capacity;
    }
    DiskNode& slot = (*this)[m_size];
    slot = node;
    ++m_size;
    return slot;
}

void NodeArray::clear() {
    m_chunks.clear();
    m_size = 0;
    m_lastCapacity = 0;
}

void NodeArray::truncate(size_t count) {
    if (count >= m_size) {
        return;
    }
    m_size = count;
    size_t chunksNeeded = (count + kChunkSize - 1) >> kChunkShift;
    if (chunksNeeded < m_chunks.size()) {
        // The new last chunk was an inner chunk, so it is full size.
        m_chunks.resize(chunksNeeded);
        m_lastCapacity = chunksNeeded == 0 ? 0 : kChunkSize;
    }
}

}  // namespace diskcore
