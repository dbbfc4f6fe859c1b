// SPDX-License-Identifier: MIT
// Splits standard input into lines of at most 1 MiB.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zizarermcp {

// Bytes go in as they arrive; whole lines (without their line feed) come
// out in order. A line, or unterminated text waiting for its line feed,
// longer than the limit makes the framer overflowed, for good. Not
// thread-safe.
class LineFramer {
public:
    explicit LineFramer(size_t limit = 1048576) : m_limit(limit) {}

    void append(std::string_view bytes) { m_buffer.append(bytes); }
    // The next complete line, or nothing (also once overflowed).
    std::optional<std::string> nextLine();
    // True once a line or the waiting text is over the limit.
    bool overflowed() const { return m_overflowed; }
    // Bytes waiting for a line feed.
    size_t pending() const { return m_buffer.size() - m_start; }

private:
    size_t m_limit;
    std::string m_buffer;
    size_t m_start = 0;
    bool m_overflowed = false;
};

}  // namespace zizarermcp
