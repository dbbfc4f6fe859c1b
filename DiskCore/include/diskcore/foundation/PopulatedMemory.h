// SPDX-License-Identifier: MIT
// Memory for large buffers that are filled right away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace diskcore {

// Releases what allocatePopulated() handed out.
struct PopulatedRelease {
    size_t mappedBytes = 0;  // 0: the memory came from operator new[]
    void operator()(void* memory) const;
};

template <typename T>
using PopulatedArray = std::unique_ptr<T[], PopulatedRelease>;

// Raw storage for `count` objects of `T`. From 1 MiB on it is mapped with
// every page populated at once: on virtual machines a fault per page costs
// more than the work that fills the buffer. From 2 MiB on it is aligned to
// and backed by huge pages where the kernel allows it and has enough of them
// free (it is never made to compact memory for them). No constructor runs: `T` must be
// trivially destructible, and each object is created before it is used.
// Throws std::bad_alloc when no memory is left.
void* allocatePopulatedBytes(size_t bytes, size_t& mappedBytes);

// The number of free blocks of 2^`order` pages that the text of
// /proc/buddyinfo describes, over every zone, a larger free block counting
// as the blocks it splits into. Nothing when the text holds no zone line or
// a count that is not a number.
std::optional<uint64_t> freeBlocksFromBuddyInfo(std::string_view text, int order);

template <typename T>
PopulatedArray<T> allocatePopulated(size_t count) {
    size_t mapped = 0;
    void* memory = allocatePopulatedBytes(count * sizeof(T), mapped);
    return PopulatedArray<T>(static_cast<T*>(memory), PopulatedRelease{mapped});
}

}  // namespace diskcore
