// SPDX-License-Identifier: MIT
// Splits standard input into lines of at most 1 MiB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zizarermcp {

// Bytes go in as they arrive; whole lines (without their line feed) come
// out in order. A line longer than the limit, or unterminated text waiting
// for its line feed beyond it, comes out once as an oversized line in its
// place (as soon as the limit is passed), and its bytes are dropped up to
// and including its line feed; the lines after it follow as usual. At most
// the limit and the last append are held. Not thread-safe.
class LineFramer {
public:
    struct Line {
        std::string text;        // empty for an oversized line
        bool oversized = false;
    };

    explicit LineFramer(size_t limit = 1048576) : m_limit(limit) {}

    void append(std::string_view bytes);
    // The next complete (or oversized) line, or nothing for now.
    std::optional<Line> nextLine();
    // Bytes waiting for a line feed (none while an oversized line's rest is
    // being dropped).
    size_t pending() const { return m_buffer.size() - m_start; }

private:
    size_t m_limit;
    std::string m_buffer;
    size_t m_start = 0;
    bool m_dropping = false;  // inside an oversized line already reported
};

}  // namespace zizarermcp
