// SPDX-License-Identifier: MIT
// Vectors for the load's large arrays, backed by huge pages where possible.
#pragma once

#include <sys/mman.h>

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace quarry {

// An allocator that maps arrays of 1 MiB and more directly, asking for
// transparent huge pages: a load fills hundreds of megabytes once, and 4 KiB
// page faults would cost more than the filling. Smaller arrays use malloc.
template <typename T>
struct BigAllocator {
    using value_type = T;
    static constexpr size_t kMapped = size_t{1} << 20;

    BigAllocator() = default;
    template <typename U>
    BigAllocator(const BigAllocator<U>&) {}

    T* allocate(size_t n) {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMapped) {
            if (void* p = std::malloc(bytes)) {
                return static_cast<T*>(p);
            }
            throw std::bad_alloc();
        }
        void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            throw std::bad_alloc();
        }
        ::madvise(p, bytes, MADV_HUGEPAGE);
        return static_cast<T*>(p);
    }
    void deallocate(T* p, size_t n) noexcept {
        const size_t bytes = n * sizeof(T);
        if (bytes < kMapped) {
            std::free(p);
        } else {
            ::munmap(p, bytes);
        }
    }
    template <typename U>
    bool operator==(const BigAllocator<U>&) const {
        return true;
    }
};

template <typename T>
using BigVector = std::vector<T, BigAllocator<T>>;

}  // namespace quarry
