// SPDX-License-Identifier: MIT
// A cursor over one JSON line in the exact form one of our writers produces
// (private to the history store): the direct readers of tree and index lines
// take that form and leave every other text to the general reader.
#pragma once

#include <simdjson.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace diskcore::jsonlines {

// Moves only past what it accepts; each reader returns false on any other
// text (the value it was reading is then unspecified).
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

    bool atEnd() const { return m_p == m_end; }

    bool literal(std::string_view text) {
        if (static_cast<size_t>(m_end - m_p) < text.size() ||
            std::memcmp(m_p, text.data(), text.size()) != 0) {
            return false;
        }
        m_p += text.size();
        return true;
    }

    bool flag(bool& value) {
        if (literal("true")) {
            value = true;
            return true;
        }
        if (literal("false")) {
            value = false;
            return true;
        }
        return false;
    }

    // Digits without a leading zero (a lone "0" aside), at most `maxDigits`
    // of them, so the value cannot overflow.
    bool digits(uint64_t& value, size_t maxDigits) {
        const char* start = m_p;
        value = 0;
        while (m_p < m_end && isDigit(*m_p)) {
            value = value * 10 + static_cast<uint64_t>(*m_p - '0');
            ++m_p;
        }
        const auto count = static_cast<size_t>(m_p - start);
        return count > 0 && count <= maxDigits && (count == 1 || *start != '0');
    }

    // A JSON integer of at most 18 digits ("-0" left to the general reader).
    bool integer(int64_t& value) {
        const bool negative = literal("-");
        uint64_t magnitude = 0;
        if (!digits(magnitude, 18) || (negative && magnitude == 0)) {
            return false;
        }
        value = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        return true;
    }

    // A JSON integer of at most 19 digits, not negative.
    bool unsignedInteger(uint64_t& value) { return digits(value, 19); }

    // A JSON number, read to the nearest double as the general reader does.
    bool number(double& value) {
        const char* start = m_p;
        literal("-");
        uint64_t ignored = 0;
        if (m_p < m_end && *m_p == '0') {
            ++m_p;
        } else if (!digits(ignored, 400)) {
            return false;
        }
        if (literal(".") && !skipDigits()) {
            return false;
        }
        if (m_p < m_end && (*m_p == 'e' || *m_p == 'E')) {
            ++m_p;
            if (!literal("+")) {
                literal("-");
            }
            if (!skipDigits()) {
                return false;
            }
        }
        if (m_p - start > 64) {
            return false;
        }
        auto [end, status] = std::from_chars(start, m_p, value);
        return status == std::errc() && end == m_p;
    }

    // A JSON string without escapes or control characters, in valid UTF-8.
    bool string(std::string& value) {
        if (!literal("\"")) {
            return false;
        }
        const char* start = m_p;
        bool ascii = true;
        while (m_p < m_end && *m_p != '"') {
            const auto byte = static_cast<unsigned char>(*m_p);
            if (byte == '\\' || byte < 0x20) {
                return false;
            }
            ascii = ascii && byte < 0x80;
            ++m_p;
        }
        if (m_p == m_end) {
            return false;
        }
        const auto size = static_cast<size_t>(m_p - start);
        if (!ascii && !simdjson::validate_utf8(start, size)) {
            return false;
        }
        value.assign(start, size);
        ++m_p;
        return true;
    }

private:
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    bool skipDigits() {
        const char* start = m_p;
        while (m_p < m_end && isDigit(*m_p)) {
            ++m_p;
        }
        return m_p > start;
    }

    const char* m_p;
    const char* m_end;
};

}  // namespace diskcore::jsonlines
