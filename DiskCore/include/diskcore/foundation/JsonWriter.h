// SPDX-License-Identifier: MIT
// A small streaming JSON writer for outputs too large or too exact for a DOM.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

// Writes compact JSON (no whitespace) into an internal buffer and hands full
// chunks to a sink. Strings have invalid UTF-8 replaced by U+FFFD; with
// `escapeSlashes` every "/" is written as "\/" (the stored records' form).
// Integers are exact; doubles are written in the shortest form that reads back
// bit-exactly. Not thread-safe; one writer per output.
class JsonWriter {
public:
    using Sink = std::function<void(std::string_view)>;

    // Without a sink the text accumulates and is read with `text()`.
    explicit JsonWriter(bool escapeSlashes = true, Sink sink = {}, size_t chunkBytes = 1 << 16);

    JsonWriter& beginObject();
    JsonWriter& endObject();
    JsonWriter& beginArray();
    JsonWriter& endArray();
    JsonWriter& key(std::string_view name);

    JsonWriter& value(std::string_view text);
    JsonWriter& value(const char* text) { return value(std::string_view(text)); }
    JsonWriter& value(int64_t number);
    JsonWriter& value(uint64_t number);
    JsonWriter& value(int number) { return value(static_cast<int64_t>(number)); }
    JsonWriter& value(unsigned number) { return value(static_cast<uint64_t>(number)); }
    JsonWriter& value(double number);
    JsonWriter& value(bool flag);
    JsonWriter& null();
    // Inserts already-encoded JSON as one value.
    JsonWriter& raw(std::string_view json);

    // key(name).value(v) in one call.
    template <typename T>
    JsonWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

    // Passes any buffered text to the sink.
    void flush();
    // The accumulated text when no sink was given.
    const std::string& text() const { return m_buffer; }
    std::string takeText() { return std::move(m_buffer); }

    // Appends the JSON string literal of `text` (quotes included) to `out`.
    static void appendString(std::string& out, std::string_view text, bool escapeSlashes);
    // Appends the shortest round-trip form of `number`; non-finite values
    // become null, since JSON has no form for them.
    static void appendDouble(std::string& out, double number);

private:
    void separate();
    void maybeFlush();

    bool m_escapeSlashes;
    Sink m_sink;
    size_t m_chunkBytes;
    std::string m_buffer;
    // One entry per open container: true once it holds an element.
    std::vector<uint8_t> m_hasElement;
    bool m_afterKey = false;
};

}  // namespace diskcore
