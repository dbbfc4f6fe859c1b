// SPDX-License-Identifier: MIT
#include "filename-search/service/LineReader.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quarry::service {

// Reads a file descriptor through a growing buffer and presents it one line at a time, with unread
// bytes between m_pos and m_end. beginLine comes first for each line, the peeks report its end as
// -1 without consuming the terminator, and skipRest moves past it. refill may move or reallocate
// the buffer, so positions and views taken earlier do not survive it. The minimum of 16 bytes
// keeps doubling effective for a requested size of 0.
LineReader::LineReader(int fd, size_t bufferBytes) : m_fd(fd), m_buffer(std::max<size_t>(bufferBytes, 16)) {}

bool LineReader::refill() {
    // End of input and failure are both sticky, so read is not called again after either.
    if (m_eof || m_failed) {
        return false;
    }
    if (m_pos > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_pos, m_end - m_pos);
        m_end -= m_pos;
        m_pos = 0;
    }
    if (m_end == m_buffer.size()) {
        m_buffer.resize(m_buffer.size() * 2);
    }
    while (true) {
        const ssize_t got = ::read(m_fd, m_buffer.data() + m_end, m_buffer.size() - m_end);
        if (got > 0) {
            m_end += static_cast<size_t>(got);
            return true;
        }
        if (got == 0) {
            m_eof = true;
            return false;
        }
        if (errno != EINTR) {
            m_failed = true;
            return false;
        }
    }
}

bool LineReader::beginLine() {
    m_index = 0;
    if (m_pos < m_end) {
        return true;
    }
    return refill();
}

int LineReader::peekSlow() {
    if (m_pos == m_end && !refill()) {
        return -1;
    }
    const uint8_t c = m_buffer[m_pos];
    if (c == '\n') {
        return -1;
    }
    if (c == '\r') {
        // A carriage return ends the line only before a line feed, so the next byte has to be
        // fetched. A lone one is returned as data.
        if (m_pos + 1 == m_end) {
            refill();
        }
        if (m_pos + 1 < m_end && m_buffer[m_pos + 1] == '\n') {
            return -1;
        }
    }
    return c;
}

int LineReader::peekAhead(size_t ahead) {
    if (peek() < 0) {
        return -1;
    }
    for (size_t k = 1; k <= ahead; ++k) {
        // Two bytes past the wanted one decide a carriage return.
        while (m_pos + k + 1 >= m_end && refill()) {
        }
        if (m_pos + k >= m_end) {
            return -1;
        }
        const uint8_t c = m_buffer[m_pos + k];
        if (c == '\n' || (c == '\r' && m_pos + k + 1 < m_end && m_buffer[m_pos + k + 1] == '\n')) {
            return -1;
        }
    }
    return m_buffer[m_pos + ahead];
}

// The view can extend into later lines, so the caller must find the line's end itself.
std::string_view LineReader::buffered() {
    if (m_pos == m_end) {
        refill();
    }
    return {reinterpret_cast<const char*>(m_buffer.data() + m_pos), m_end - m_pos};
}

void LineReader::skipRest() {
    while (true) {
        if (m_pos == m_end && !refill()) {
            return;
        }
        const void* lf = std::memchr(m_buffer.data() + m_pos, '\n', m_end - m_pos);
        if (lf) {
            m_pos = static_cast<size_t>(static_cast<const uint8_t*>(lf) - m_buffer.data()) + 1;
            return;
        }
        // Dropping the scanned bytes lets a long line pass without growing the buffer.
        m_pos = m_end;
    }
}

}  // namespace quarry::service
