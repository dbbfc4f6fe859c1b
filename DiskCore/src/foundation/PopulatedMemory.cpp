// SPDX-License-Identifier: MIT
#include "diskcore/foundation/PopulatedMemory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <new>

namespace diskcore {
namespace {
constexpr size_t kMapFrom = size_t{1} << 20;
constexpr size_t kHugePage = size_t{2} << 20;
#ifndef MADV_POPULATE_WRITE
constexpr int MADV_POPULATE_WRITE = 23;  // Linux 5.14
#endif

// Whether the kernel holds `count` free blocks of huge-page size right now
// (/proc/buddyinfo). Asking for huge pages it does not hold makes the
// faulting thread compact memory first: on a machine whose memory is full
// of page cache that cost 3–4 ms per 2 MiB, far more than small pages.
// True when the kernel does not say.
bool hasFreeHugePages(size_t count) {
    const long page = ::sysconf(_SC_PAGESIZE);
    int order = 0;
    while (page > 0 && (static_cast<size_t>(page) << order) < kHugePage) {
        ++order;
    }
    const int fd = ::open("/proc/buddyinfo", O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return true;
    }
    char text[4096];
    size_t length = 0;
    while (length < sizeof text) {
        ssize_t n = ::read(fd, text + length, sizeof text - length);
        if (n <= 0) {
            break;
        }
        length += static_cast<size_t>(n);
    }
    ::close(fd);
    std::optional<uint64_t> free = freeBlocksFromBuddyInfo(std::string_view(text, length), order);
    return !free || *free >= count;
}

// `bytes` mapped at a huge-page boundary, asked to be backed by huge pages
// and populated. A fault per 4 KiB page of a fresh buffer is dear (more so
// on virtual machines, where populating in the kernel still leaves every
// page to fault again on its first use); one per 2 MiB is not. Null when
// the kernel cannot populate that way, or holds too few free huge pages to
// give them without compacting memory first.
void* mapHuge(size_t bytes) {
    if (!hasFreeHugePages((bytes + kHugePage - 1) / kHugePage)) {
        return nullptr;
    }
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

std::optional<uint64_t> freeBlocksFromBuddyInfo(std::string_view text, int order) {
    if (order < 0 || order >= 63) {
        return std::nullopt;
    }
    // Splits off the next word of `line` (spaces and tabs between words).
    auto nextWord = [](std::string_view& line) {
        size_t begin = line.find_first_not_of(" \t");
        if (begin == std::string_view::npos) {
            line = {};
            return std::string_view();
        }
        size_t end = line.find_first_of(" \t", begin);
        std::string_view word = line.substr(begin, end == std::string_view::npos ? std::string_view::npos : end - begin);
        line = end == std::string_view::npos ? std::string_view() : line.substr(end);
        return word;
    };
    uint64_t blocks = 0;
    bool any = false;
    while (!text.empty()) {
        size_t newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        text = newline == std::string_view::npos ? std::string_view() : text.substr(newline + 1);
        // "Node 0, zone   Normal   c0 c1 ... cN": free blocks of each order.
        std::string_view word;
        do {
            word = nextWord(line);
        } while (!word.empty() && word != "zone");
        std::string_view zone = nextWord(line);
        if (zone.empty()) {
            continue;
        }
        any = true;
        // ZONE_DMA's few megabytes are kept for devices that need them.
        const bool usable = zone != "DMA";
        for (int k = 0; !(word = nextWord(line)).empty(); ++k) {
            uint64_t value = 0;
            for (char c : word) {
                if (c < '0' || c > '9' || value > UINT64_MAX / 16) {
                    return std::nullopt;
                }
                value = value * 10 + static_cast<uint64_t>(c - '0');
            }
            if (usable && k >= order && k - order < 32) {
                // A larger free block splits into 2^(k - order) huge pages.
                blocks += value << (k - order);
            }
        }
    }
    if (!any) {
        return std::nullopt;
    }
    return blocks;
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
