// SPDX-License-Identifier: MIT
#include "zizarermcp/LineFramer.h"

#include <utility>

namespace zizarermcp {

// Buffers raw bytes and cuts lines out by advancing a start offset, while a flag shared by append
// and nextLine makes the rest of an already reported line vanish up to its line feed.
void LineFramer::append(std::string_view bytes) {
    if (m_dropping) {
        size_t feed = bytes.find('\n');
        if (feed == std::string_view::npos) {
            return;
        }
        m_dropping = false;
        bytes.remove_prefix(feed + 1);
    }
    m_buffer.append(bytes);
}

std::optional<LineFramer::Line> LineFramer::nextLine() {
    if (m_dropping) {
        return std::nullopt;
    }
    size_t feed = m_buffer.find('\n', m_start);
    if (feed == std::string::npos) {
        if (pending() > m_limit) {
            // Reported now, without waiting for the rest of the line.
            m_buffer.clear();
            m_start = 0;
            m_dropping = true;
            return Line{{}, true};
        }
        // Compacts only when the consumed part is at least half the buffer: with 600 of 1000 bytes
        // consumed, 400 are moved, never more than were consumed.
        if (m_start > 0 && m_start * 2 >= m_buffer.size()) {
            m_buffer.erase(0, m_start);  // keep the buffer from growing without bound
            m_start = 0;
        }
        return std::nullopt;
    }
    size_t start = std::exchange(m_start, feed + 1);
    if (feed - start > m_limit) {
        return Line{{}, true};
    }
    return Line{m_buffer.substr(start, feed - start), false};
}

}  // namespace zizarermcp
