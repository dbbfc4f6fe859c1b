// SPDX-License-Identifier: MIT
// The JSON text conventions of the packer's outputs: strings keep "/" and
// non-ASCII text as they are; doubles are the shortest round-trip form that
// always shows a fraction or an exponent ("1.0", "0.001", "1e21"); non-finite
// doubles are null.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "larkspool/json/JsonLine.h"

namespace larkspool::jsontext {

// Appends the string literal of `text` (quotes included).
void appendString(std::string& out, std::string_view text);

// Appends `number`: plain decimal for magnitudes from 1e-5 up to below 1e16,
// exponent form ("1e-7", "1.5e300") outside them, "null" when not finite.
void appendDouble(std::string& out, double number);
std::string formatDouble(double number);

// Appends the compact text of a parsed value with object members in
// ascending byte order of their keys (the last of duplicate keys wins).
// This is the serialised form that fingerprints and byte counts are taken of.
void appendCanonical(std::string& out, JsonElement value);

// The length in bytes of appendCanonical's text, without building it.
size_t canonicalLength(JsonElement value);

// Streams pretty JSON (two spaces per level, "key": value, "[]" and "{}" for
// empty containers, no final line break) into a string. Not thread-safe.
class PrettyWriter {
public:
    explicit PrettyWriter(std::string& out) : m_out(out) {}

    PrettyWriter& beginObject();
    PrettyWriter& endObject();
    PrettyWriter& beginArray();
    PrettyWriter& endArray();
    PrettyWriter& key(std::string_view name);
    PrettyWriter& value(std::string_view text);
    PrettyWriter& value(const char* text) { return value(std::string_view(text)); }
    PrettyWriter& value(uint64_t number);
    PrettyWriter& value(int64_t number);
    PrettyWriter& value(double number);
    PrettyWriter& value(bool flag);
    PrettyWriter& null();

    template <typename T>
    PrettyWriter& field(std::string_view name, const T& v) {
        key(name);
        return value(v);
    }

private:
    void element();
    void open(char bracket);
    void close(char bracket);

    std::string& m_out;
    std::vector<bool> m_hasElement;
    bool m_afterKey = false;
};

}  // namespace larkspool::jsontext
