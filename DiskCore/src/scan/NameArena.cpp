// SPDX-License-Identifier: MIT
#include "diskcore/scan/NameArena.h"

#include <algorithm>
#include <cstring>

namespace diskcore {

std::string_view NameArena::intern(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > m_left) {
        if (text.size() > m_nextBlock / 4) {
            // A long text gets a block of its own; the current block stays open.
            auto block = allocatePopulated<char>(text.size());
            std::memcpy(block.get(), text.data(), text.size());
            std::string_view view(block.get(), text.size());
            m_reserved += text.size();
            m_blocks.push_back(std::move(block));
            return view;
        }
        // Blocks start small, so that the many small scans (compact history
        // records) stay small, and double up to the full block size.
        m_blocks.push_back(allocatePopulated<char>(m_nextBlock));
        m_current = m_cursor = m_blocks.back().get();
        m_currentBytes = m_left = m_nextBlock;
        m_reserved += m_nextBlock;
        m_nextBlock = std::min(m_nextBlock * 2, m_maximumBlock);
        if (m_nextBlock == m_maximumBlock && m_reserved < 2 * m_maximumBlock) {
            // Full blocks wait until the arena holds two of them, so the last
            // block of a small tree is not a mostly empty full one.
            m_nextBlock = std::max(m_maximumBlock / 2, kFirstBlockBytes);
        }
    }
    std::memcpy(m_cursor, text.data(), text.size());
    std::string_view view(m_cursor, text.size());
    m_cursor += text.size();
    m_left -= text.size();
    return view;
}

void NameArena::reserve(size_t bytes) {
    if (bytes <= m_left) {
        return;
    }
    m_blocks.push_back(allocatePopulated<char>(bytes));
    m_current = m_cursor = m_blocks.back().get();
    m_currentBytes = m_left = bytes;
    m_reserved += bytes;
}

void NameArena::clear() {
    auto kept = std::find_if(m_blocks.begin(), m_blocks.end(), [&](const auto& b) { return b.get() == m_current; });
    if (kept == m_blocks.end()) {
        m_blocks.clear();
        m_cursor = m_current = nullptr;
        m_left = m_currentBytes = m_reserved = 0;
        return;
    }
    PopulatedArray<char> block = std::move(*kept);
    m_blocks.clear();
    m_blocks.push_back(std::move(block));
    m_cursor = m_current;
    m_left = m_reserved = m_currentBytes;
}

}  // namespace diskcore
