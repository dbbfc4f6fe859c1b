// SPDX-License-Identifier: MIT
#include "diskcore/foundation/PopulatedMemory.h"

#include <sys/mman.h>

#include <new>

namespace diskcore {
namespace {
constexpr size_t kMapFrom = size_t{1} << 20;
}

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
