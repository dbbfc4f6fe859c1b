// SPDX-License-Identifier: MIT
#include "zizarermcp/LineFramer.h"

namespace zizarermcp {

std::optional<std::string> LineFramer::nextLine() {
    if (m_overflowed) {
        return std::nullopt;
    }
    size_t feed = m_buffer.find('\n', m_start);
    if (feed == std::string::npos) {
        if (pending() > m_limit) {
            m_overflowed = true;
        } else if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
            m_buffer.erase(0, m_start);  // keep the buffer from growing without bound
            m_start = 0;
        }
        return std::nullopt;
    }
    if (feed - m_start > m_limit) {
        m_overflowed = true;
        return std::nullopt;
    }
    std::string line = m_buffer.substr(m_start, feed - m_start);
    m_start = feed + 1;
    return line;
}

}  // namespace zizarermcp
