// SPDX-License-Identifier: MIT
// An append-only array that grows in place, for arrays of unknown final size.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace quarry {

// Grows by remapping its pages (no copy, and only pages actually written
// are ever touched), which matters when a load appends hundreds of
// megabytes without knowing the total. For trivially copyable T. Not
// thread-safe.
template <typename T>
class GrowBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    GrowBuffer() = default;
    GrowBuffer(const GrowBuffer&) = delete;
    GrowBuffer& operator=(const GrowBuffer&) = delete;
    GrowBuffer(GrowBuffer&& other) noexcept { swap(other); }
    GrowBuffer& operator=(GrowBuffer&& other) noexcept {
        GrowBuffer(std::move(other)).swap(*this);
        return *this;
    }
    ~GrowBuffer() {
        if (m_data) {
            ::munmap(m_data, m_capacity * sizeof(T));
        }
    }

    void push_back(const T& value) {
        if (m_size == m_capacity) {
            grow(m_size + 1);
        }
        m_data[m_size++] = value;
    }
    void append(const T* values, size_t n) {
        if (m_size + n > m_capacity) {
            grow(m_size + n);
        }
        std::memcpy(m_data + m_size, values, n * sizeof(T));
        m_size += n;
    }
    T& operator[](size_t i) { return m_data[i]; }
    const T& operator[](size_t i) const { return m_data[i]; }
    T* data() { return m_data; }
    const T* data() const { return m_data; }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const T* begin() const { return m_data; }
    const T* end() const { return m_data + m_size; }
    void swap(GrowBuffer& other) noexcept {
        std::swap(m_data, other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    void grow(size_t need) {
        size_t capacity = m_capacity ? m_capacity : (size_t{1} << 16) / sizeof(T) + 1;
        while (capacity < need) {
            capacity *= 2;
        }
        void* p;
        if (m_data) {
            p = ::mremap(m_data, m_capacity * sizeof(T), capacity * sizeof(T), MREMAP_MAYMOVE);
        } else {
            p = ::mmap(nullptr, capacity * sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        }
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(p, capacity * sizeof(T), MADV_HUGEPAGE);
        m_data = static_cast<T*>(p);
        m_capacity = capacity;
    }

    T* m_data = nullptr;
    size_t m_size = 0;
    size_t m_capacity = 0;
};

}  // namespace quarry
