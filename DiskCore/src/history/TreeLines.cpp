// SPDX-License-Identifier: MIT
#include "history/TreeLines.h"

#include <simdjson.h>

#include <charconv>
#include <cstring>

#include "diskcore/foundation/JsonWriter.h"

namespace diskcore::treelines {

namespace {

void appendInteger(std::string& out, int64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendUnsigned(std::string& out, uint64_t value) {
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, result.ptr);
}

void appendFlag(std::string& out, bool flag) {
    out.append(flag ? "true" : "false");
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// A cursor over one line that only moves past what it accepts.
class Cursor {
public:
    explicit Cursor(std::string_view text) : m_p(text.data()), m_end(text.data() + text.size()) {}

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

}  // namespace

void appendNode(std::string& out, const DiskNode& node) {
    out.append(R"({"node":{"id":)");
    appendInteger(out, node.id);
    if (node.hasParent()) {
        out.append(R"(,"parent":)");
        appendInteger(out, node.parentId);
    }
    out.append(R"(,"isDirectory":)");
    appendFlag(out, node.isDirectory);
    out.append(R"(,"isSymlink":)");
    appendFlag(out, node.isSymlink);
    if (node.isContentsUnreadable != OptionalFlag::Absent) {
        out.append(R"(,"isContentsUnreadable":)");
        appendFlag(out, node.isContentsUnreadable == OptionalFlag::True);
    }
    if (node.isScanIncomplete != OptionalFlag::Absent) {
        out.append(R"(,"isScanIncomplete":)");
        appendFlag(out, node.isScanIncomplete == OptionalFlag::True);
    }
    out.append(R"(,"name":)");
    JsonWriter::appendString(out, node.name, true);
    out.append(R"(,"logicalBytes":)");
    appendInteger(out, node.logicalBytes);
    out.append(R"(,"allocatedBytes":)");
    appendInteger(out, node.allocatedBytes);
    out.append(R"(,"modified":)");
    JsonWriter::appendDouble(out, node.modified.secondsSinceReferenceDate);
    out.append(R"(,"device":)");
    appendUnsigned(out, node.device);
    out.append(R"(,"inode":)");
    appendUnsigned(out, node.inode);
    out.append(R"(,"children":[]}})");
}

bool readNode(std::string_view line, scanjson::reader::NodeFields& f) {
    Cursor in(line);
    f.children.clear();
    f.parent.reset();
    f.unreadable.reset();
    f.incomplete.reset();
    if (!in.literal(R"({"node":{"id":)") || !in.integer(f.id)) {
        return false;
    }
    if (in.literal(R"(,"parent":)")) {
        int64_t parent = 0;
        if (!in.integer(parent)) {
            return false;
        }
        f.parent = parent;
    }
    if (!in.literal(R"(,"isDirectory":)") || !in.flag(f.isDirectory) ||
        !in.literal(R"(,"isSymlink":)") || !in.flag(f.isSymlink)) {
        return false;
    }
    bool flag = false;
    if (in.literal(R"(,"isContentsUnreadable":)")) {
        if (!in.flag(flag)) {
            return false;
        }
        f.unreadable = flag;
    }
    if (in.literal(R"(,"isScanIncomplete":)")) {
        if (!in.flag(flag)) {
            return false;
        }
        f.incomplete = flag;
    }
    double modified = 0;
    if (!in.literal(R"(,"name":)") || !in.string(f.name) ||
        !in.literal(R"(,"logicalBytes":)") || !in.integer(f.logical) ||
        !in.literal(R"(,"allocatedBytes":)") || !in.integer(f.allocated) ||
        !in.literal(R"(,"modified":)") || !in.number(modified) ||
        !in.literal(R"(,"device":)") || !in.unsignedInteger(f.device) ||
        !in.literal(R"(,"inode":)") || !in.unsignedInteger(f.inode) ||
        !in.literal(R"(,"children":[]}})") || !in.atEnd()) {
        return false;
    }
    f.modified = Date{modified};
    return true;
}

}  // namespace diskcore::treelines
