// SPDX-License-Identifier: MIT
#include "diskcore/foundation/PopulatedMemory.h"

#include <sys/mman.h>

#include <cstdint>
#include <new>

namespace diskcore {
namespace {
constexpr size_t kMapFrom = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

// `bytes` mapped at a huge-page boundary, asked to be backed by huge pages
// and populated. A fault per 4 KiB page of a fresh buffer is dear (more so
// on virtual machines, where populating in the kernel still leaves every
// page to fault again on its first use); one per 2 MiB is not. Null when
// the kernel cannot populate that way.
void* mapHuge(size_t bytes) {
    void* raw = ::mmap(nullptr, bytes + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        return nullptr;
    }
    auto start = reinterpret_cast<uintptr_t>(raw);
    uintptr_t aligned = (start + kHugePage - 1) & ~(uintptr_t{kHugePage} - 1);
    if (aligned > start) {
        ::munmap(raw, aligned - start);
    }
    size_t tail = start + bytes + kHugePage - (aligned + bytes);
    if (tail > 0) {
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    }
    void* memory = reinterpret_cast<void*>(aligned);
    ::madvise(memory, bytes, MADV_HUGEPAGE);  // advisory: small pages still work
    if (::madvise(memory, bytes, MADV_POPULATE_WRITE) != 0) {
        ::munmap(memory, bytes);
        return nullptr;
    }
    return memory;
}
}  // namespace

void PopulatedRelease::operator()(void* memory) const {
    if (memory == nullptr) {
        return;
    }
    if (mappedBytes != 0) {
        ::munmap(memory, mappedBytes);
    } else {
        ::operator delete[](memory, std::align_val_t{alignof(std::max_align_t)});
    }
}

void* allocatePopulatedBytes(size_t bytes, size_t& mappedBytes) {
    mappedBytes = 0;
    if (bytes >= kHugePage) {
        if (void* memory = mapHuge(bytes)) {
            mappedBytes = bytes;
            return memory;
        }
    }
    if (bytes >= kMapFrom) {
        void* memory = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory != MAP_FAILED) {
            mappedBytes = bytes;
            return memory;
        }
    }
    return ::operator new[](bytes == 0 ? 1 : bytes, std::align_val_t{alignof(std::max_align_t)});
}

}  // namespace diskcore
