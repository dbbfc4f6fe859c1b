// SPDX-License-Identifier: MIT
#include "diskcore/scan/NameArena.h"

#include <cstring>

namespace diskcore {

std::string_view NameArena::intern(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    if (text.size() > m_left) {
        if (text.size() > m_blockBytes / 4) {
            // A long text gets a block of its own; the current block stays open.
            auto block = std::make_unique<char[]>(text.size());
            std::memcpy(block.get(), text.data(), text.size());
            std::string_view view(block.get(), text.size());
            m_reserved += text.size();
            m_blocks.push_back(std::move(block));
            return view;
        }
        m_blocks.push_back(std::make_unique<char[]>(m_blockBytes));
        m_cursor = m_blocks.back().get();
        m_left = m_blockBytes;
        m_reserved += m_blockBytes;
    }
    std::memcpy(m_cursor, text.data(), text.size());
    std::string_view view(m_cursor, text.size());
    m_cursor += text.size();
    m_left -= text.size();
    return view;
}

}  // namespace diskcore
