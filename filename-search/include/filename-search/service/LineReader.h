// SPDX-License-Identifier: MIT
// Request lines read straight from a descriptor, without holding a line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace quarry::service {

// Reads one line at a time through a fixed buffer, so a line of hundreds of
// megabytes is parsed while it arrives and never held whole. A line ends
// at a line feed, at a carriage return directly before one, or at the end
// of the input; the reader reports that end as "no byte" (-1).
//
// Not thread-safe; one reader per descriptor.
class LineReader {
public:
    explicit LineReader(int fd, size_t bufferBytes = size_t{1} << 20);

    // Starts the next line. False at the end of the input (a read that
    // yields no bytes) and after a failed read (see failed()).
    bool beginLine();
    // The current byte of the line, or -1 at its end.
    int peek() {
        if (m_pos < m_end) {
            const uint8_t c = m_buffer[m_pos];
            if (c != '\n' && c != '\r') {
                return c;
            }
        }
        return peekSlow();
    }
    // The byte `ahead` places after the current one, or -1 when the line
    // ends before it.
    int peekAhead(size_t ahead);
    // Consumes the current byte (which must exist).
    void advance() {
        ++m_pos;
        ++m_index;
    }
    // The bytes buffered from the current one on (possibly crossing the
    // line's end: callers stop at bytes below 0x20). Refills when empty;
    // empty only at the end of the input.
    std::string_view buffered();
    // Consumes `n` bytes of buffered().
    void advance(size_t n) {
        m_pos += n;
        m_index += n;
    }
    // Bytes consumed in this line.
    size_t index() const { return m_index; }
    // Consumes the rest of the line and its terminator.
    void skipRest();
    // True once a read failed (other than by EINTR).
    bool failed() const { return m_failed; }

private:
    int peekSlow();
    // Reads more, keeping the unconsumed bytes; false at end or failure.
    bool refill();

    int m_fd;
    std::vector<uint8_t> m_buffer;
    size_t m_pos = 0;
    size_t m_end = 0;
    size_t m_index = 0;
    bool m_eof = false;
    bool m_failed = false;
};

}  // namespace quarry::service
