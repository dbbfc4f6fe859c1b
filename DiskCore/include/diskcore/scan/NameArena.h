// SPDX-License-Identifier: MIT
// Append-only storage for node names.
#pragma once

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

#include "diskcore/foundation/PopulatedMemory.h"

namespace diskcore {

// Holds the bytes of many short strings in large blocks that never move, so a
// string_view into the arena stays valid for the arena's lifetime. Names are
// raw bytes (file names need not be valid UTF-8). Appending is for one thread
// at a time; reading views is safe from any thread.
class NameArena {
public:
    // Blocks start at 4 KiB and double up to `maximumBlockBytes`, so that
    // small trees and listings stay small; full-size blocks come once the
    // arena holds two of them. Full blocks of 2 MiB are backed by huge pages
    // (see PopulatedMemory).
    explicit NameArena(size_t maximumBlockBytes = size_t{2} << 20)
        : m_maximumBlock(maximumBlockBytes), m_nextBlock(std::min(kFirstBlockBytes, maximumBlockBytes)) {}
    NameArena(const NameArena&) = delete;
    NameArena& operator=(const NameArena&) = delete;

    // Copies `text` into the arena and returns a view of the copy.
    std::string_view intern(std::string_view text);

    // Bytes held in blocks (capacity, not use).
    size_t reservedBytes() const { return m_reserved; }

    // Makes room for `bytes` more of text in the block in use, starting a
    // block of exactly that size when it lacks the room (the rest of the old
    // block is left unused).
    void reserve(size_t bytes);

    // Forgets every text (their views dangle from now on) but keeps the block
    // in use for the texts that follow; other blocks are released.
    void clear();

private:
    static constexpr size_t kFirstBlockBytes = 4096;
    std::vector<PopulatedArray<char>> m_blocks;
    char* m_current = nullptr;  // start of the block texts are copied into
    size_t m_currentBytes = 0;
    char* m_cursor = nullptr;
    size_t m_left = 0;
    size_t m_reserved = 0;
    size_t m_maximumBlock;
    size_t m_nextBlock;
};

}  // namespace diskcore
