// SPDX-License-Identifier: MIT
#include "diskcore/foundation/JsonWriter.h"

#include <array>
#include <charconv>
#include <cmath>

#include "diskcore/foundation/Utf8.h"

namespace diskcore {

// Writes JSON piece by piece into a buffer and, when there is a sink, hands it on in chunks.
// Values, keys and opening brackets first call `separate`, which places commas from a stack
// holding one flag for each open container. The caller must pair each begin with its end and write
// a key before each object member, as nothing here checks it. With a sink, text short of a full
// chunk stays in the buffer until `flush`.
JsonWriter::JsonWriter(bool escapeSlashes, Sink sink, size_t chunkBytes)
    : m_escapeSlashes(escapeSlashes), m_sink(std::move(sink)), m_chunkBytes(chunkBytes) {
    if (m_sink) {
        // The extra room is for the piece that carries the buffer past the chunk size, as the size
        // is checked only after appending.
        m_buffer.reserve(m_chunkBytes + 1024);
    }
}

// For {"a":1,"b":2}, key "a" finds its flag false, writes no comma and sets it; the 1 follows a
// key and is skipped; key "b" finds the flag set and writes the comma. At the top level the stack
// is empty and no comma is written.
void JsonWriter::separate() {
    if (m_afterKey) {
        m_afterKey = false;
        return;
    }
    if (!m_hasElement.empty()) {
        if (m_hasElement.back()) {
            m_buffer.push_back(',');
        }
        m_hasElement.back() = true;
    }
}

// Called after strings, raw text and closing brackets, but not after keys, numbers, flags or
// nulls, so a chunk can be larger than m_chunkBytes.
void JsonWriter::maybeFlush() {
    if (m_sink && m_buffer.size() >= m_chunkBytes) {
        flush();
    }
}

void JsonWriter::flush() {
    if (m_sink && !m_buffer.empty()) {
        m_sink(m_buffer);
        // Emptied as soon as the sink returns, so a sink that keeps the text needs its own copy.
        m_buffer.clear();
    }
}

JsonWriter& JsonWriter::beginObject() {
    separate();
    m_buffer.push_back('{');
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endObject() {
    m_buffer.push_back('}');
    m_hasElement.pop_back();
    maybeFlush();
    return *this;
}

JsonWriter& JsonWriter::beginArray() {
    separate();
    m_buffer.push_back('[');
    m_hasElement.push_back(false);
    return *this;
}

JsonWriter& JsonWriter::endArray() {
    m_buffer.push_back(']');
    m_hasElement.pop_back();
    maybeFlush();
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    appendString(m_buffer, name, m_escapeSlashes);
    m_buffer.push_back(':');
    m_afterKey = true;
    return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
    separate();
    appendString(m_buffer, text, m_escapeSlashes);
    maybeFlush();
    return *this;
}

JsonWriter& JsonWriter::value(int64_t number) {
    separate();
    char digits[24];
    // The longest 64-bit integers take 20 characters, so this cannot run out of room.
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    m_buffer.append(digits, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(uint64_t number) {
    separate();
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    m_buffer.append(digits, result.ptr);
    return *this;
}

JsonWriter& JsonWriter::value(double number) {
    separate();
    appendDouble(m_buffer, number);
    return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
    separate();
    m_buffer.append(flag ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    m_buffer.append("null");
    return *this;
}

// The text goes in unchecked and must be one complete JSON value; the comma before it is handled
// here.
JsonWriter& JsonWriter::raw(std::string_view json) {
    separate();
    m_buffer.append(json);
    maybeFlush();
    return *this;
}

void JsonWriter::appendDouble(std::string& out, double number) {
    // JSON has no form for infinities or NaN.
    if (!std::isfinite(number)) {
        out.append("null");
        return;
    }
    char digits[32];
    // Gives the shortest digits that read back as the same double: 0.1 becomes "0.1" and 1.0
    // becomes "1".
    auto result = std::to_chars(digits, digits + sizeof digits, number);
    out.append(digits, result.ptr);
}

namespace {

// What a byte needs inside a JSON string: nothing, an escape, or (a byte of a
// multi-byte sequence) a check that the text is valid UTF-8.
enum ByteClass : uint8_t { kPlain, kEscape, kEscapeSlash, kNonAscii };

constexpr std::array<uint8_t, 256> kByteClasses = [] {
    // Zero-filled, so a byte not set below is kPlain.
    std::array<uint8_t, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = kEscape;
    table['"'] = kEscape;
    table['\\'] = kEscape;
    table['/'] = kEscapeSlash;
    for (int c = 0x80; c < 0x100; ++c) table[c] = kNonAscii;
    return table;
}();

void appendEscape(std::string& out, char c) {
    static constexpr char kHex[] = "0123456789abcdef";
    switch (c) {
        case '"': out.append("\\\""); break;
        case '\\': out.append("\\\\"); break;
        case '/': out.append("\\/"); break;
        case '\n': out.append("\\n"); break;
        case '\r': out.append("\\r"); break;
        case '\t': out.append("\\t"); break;
        case '\b': out.append("\\b"); break;
        case '\f': out.append("\\f"); break;
        default: {
            const auto u = static_cast<unsigned char>(c);
            out.append("\\u00");
            out.push_back(kHex[u >> 4]);
            out.push_back(kHex[u & 0xF]);
        }
    }
}

}  // namespace

// `run` marks the start of the bytes not yet written. For a"b, the quote at index 1 writes "a",
// then its escape, and moves `run` to 2; the tail "b" is written after the loop.
void JsonWriter::appendString(std::string& out, std::string_view text, bool escapeSlashes) {
    out.push_back('"');
    // One pass: runs of plain bytes are appended at once; at the first byte
    // above ASCII the rest of the text (which starts there, on a sequence
    // boundary) is checked once, and written repaired when it is not UTF-8.
    std::string repaired;
    bool checked = false;
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        switch (kByteClasses[static_cast<unsigned char>(text[i])]) {
            case kPlain: continue;
            case kNonAscii:
                if (!checked) {
                    // Set before the restart below, so the repaired text is not checked again.
                    checked = true;
                    if (!utf8::isValid(text.substr(i))) {
                        // The pending run must go out before `text` is pointed at the repaired
                        // copy, which starts at this byte and lacks what came before.
                        out.append(text.data() + run, i - run);
                        repaired = utf8::sanitized(text.substr(i));
                        text = repaired;
                        run = 0;
                        // The loop's ++i wraps this to 0, so the scan starts over on the repaired
                        // text.
                        i = static_cast<size_t>(-1);
                    }
                }
                continue;
            case kEscapeSlash:
                if (!escapeSlashes) {
                    continue;
                }
                break;
            default: break;
        }
        out.append(text.data() + run, i - run);
        appendEscape(out, text[i]);
        run = i + 1;
    }
    out.append(text.data() + run, text.size() - run);
    out.push_back('"');
}

}  // namespace diskcore
