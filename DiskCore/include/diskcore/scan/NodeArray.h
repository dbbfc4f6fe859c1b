// SPDX-License-Identifier: MIT
// The node list of a scan: contiguous ids, chunked storage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "diskcore/foundation/PopulatedMemory.h"
#include "diskcore/scan/DiskNode.h"

namespace diskcore {

// An indexable list of DiskNode kept in fixed chunks, so that growing it never
// copies the nodes already held (a plain vector would briefly need three
// times the memory of a multi-million-node tree while it grows). Indexing is
// O(1). Not thread-safe for writing.
static_assert(std::is_trivially_destructible_v<DiskNode> && std::is_trivially_copyable_v<DiskNode>);

class NodeArray {
public:
    static constexpr size_t kChunkShift = 15;
    static constexpr size_t kChunkSize = size_t{1} << kChunkShift;
    // The first chunk is small, so a scan of a few items costs little.
    static constexpr size_t kFirstChunkSize = 1024;

    NodeArray() = default;
    NodeArray(const NodeArray& other);
    NodeArray& operator=(const NodeArray& other);
    NodeArray(NodeArray&&) noexcept = default;
    NodeArray& operator=(NodeArray&&) noexcept = default;

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    DiskNode& operator[](size_t index) { return const_cast<DiskNode&>(std::as_const(*this)[index]); }
    const DiskNode& operator[](size_t index) const {
        if (index < kFirstChunkSize) {
            return m_chunks[0][index];
        }
        size_t rest = index - kFirstChunkSize;
        return m_chunks[1 + (rest >> kChunkShift)][rest & (kChunkSize - 1)];
    }
    DiskNode& back() { return (*this)[m_size - 1]; }
    const DiskNode& back() const { return (*this)[m_size - 1]; }

    DiskNode& push_back(const DiskNode& node);
    void clear();
    // Drops nodes from the end.
    void truncate(size_t count);

    template <typename Value, typename Owner>
    class Iterator {
    public:
        using iterator_category = std::random_access_iterator_tag;
        using value_type = DiskNode;
        using difference_type = std::ptrdiff_t;
        using pointer = Value*;
        using reference = Value&;

        Iterator() = default;
        Iterator(Owner* owner, size_t index) : m_owner(owner), m_index(index) {}
        reference operator*() const { return (*m_owner)[m_index]; }
        pointer operator->() const { return &(*m_owner)[m_index]; }
        reference operator[](difference_type n) const { return (*m_owner)[m_index + n]; }
        Iterator& operator++() { ++m_index; return *this; }
        Iterator operator++(int) { auto copy = *this; ++m_index; return copy; }
        Iterator& operator--() { --m_index; return *this; }
        Iterator operator--(int) { auto copy = *this; --m_index; return copy; }
        Iterator& operator+=(difference_type n) { m_index += n; return *this; }
        Iterator& operator-=(difference_type n) { m_index -= n; return *this; }
        friend Iterator operator+(Iterator it, difference_type n) { return it += n; }
        friend Iterator operator+(difference_type n, Iterator it) { return it += n; }
        friend Iterator operator-(Iterator it, difference_type n) { return it -= n; }
        friend difference_type operator-(const Iterator& a, const Iterator& b) {
            return static_cast<difference_type>(a.m_index) - static_cast<difference_type>(b.m_index);
        }
        friend bool operator==(const Iterator& a, const Iterator& b) { return a.m_index == b.m_index; }
        friend auto operator<=>(const Iterator& a, const Iterator& b) { return a.m_index <=> b.m_index; }

    private:
        Owner* m_owner = nullptr;
        size_t m_index = 0;
    };
    using iterator = Iterator<DiskNode, NodeArray>;
    using const_iterator = Iterator<const DiskNode, const NodeArray>;

    iterator begin() { return {this, 0}; }
    iterator end() { return {this, m_size}; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, m_size}; }

    // Bytes held by the node storage (capacity).
    size_t reservedBytes() const {
        return m_chunks.empty() ? 0 : (kFirstChunkSize + (m_chunks.size() - 1) * kChunkSize) * sizeof(DiskNode);
    }

private:
    static size_t chunkCapacity(size_t chunk) { return chunk == 0 ? kFirstChunkSize : kChunkSize; }
    // Nodes that fit in the first `chunks` chunks.
    static size_t capacityOf(size_t chunks) {
        return chunks == 0 ? 0 : kFirstChunkSize + (chunks - 1) * kChunkSize;
    }

    // Chunks are raw storage, populated at once when large (see
    // PopulatedMemory): nodes are created in place by push_back.
    std::vector<PopulatedArray<DiskNode>> m_chunks;
    size_t m_size = 0;
};

}  // namespace diskcore
