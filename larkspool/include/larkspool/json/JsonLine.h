// SPDX-License-Identifier: MIT
// One JSON value per transcript line, parsed with simdjson, and the lenient
// member accessors of the readers (a missing member and a member of another
// JSON type are the same thing to them).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include <simdjson.h>

namespace larkspool {

using JsonElement = simdjson::dom::element;

// The deepest nesting of objects and arrays a line may hold (the line's own
// value counts as one level); a deeper line does not parse.
inline constexpr size_t kMaxJsonDepth = 512;

// Parses lines into a reusable document. Not thread-safe; the element of a
// parse stays valid until the next parse.
class JsonLineParser {
public:
    // Throws std::bad_alloc when the parser's first buffers cannot be had.
    JsonLineParser();

    // Parses `line` as one JSON value with only white space around it; false
    // when it does not parse, also when its objects and arrays nest deeper
    // than kMaxJsonDepth. Integers beyond 64 bits are read as doubles.
    bool parse(std::string_view line, JsonElement& out);

private:
    static constexpr size_t kInitialCapacity = 64 * 1024;

    simdjson::error_code parsePadded(std::string_view text, JsonElement& out);

    simdjson::dom::parser m_parser;
    std::string m_padded;
    std::string m_rewritten;
};

namespace json {

// The member `key` of `value` when `value` is an object that has it.
std::optional<JsonElement> member(JsonElement value, std::string_view key);
// The member when it is a string.
std::optional<std::string_view> string(JsonElement value, std::string_view key);
// The member when it is an object / an array.
std::optional<simdjson::dom::object> object(JsonElement value, std::string_view key);
std::optional<simdjson::dom::array> array(JsonElement value, std::string_view key);
// True only when the member is the boolean true.
bool isTrue(JsonElement value, std::string_view key);
// The member as an unsigned 64-bit integer; 0 when missing, negative,
// fractional or not a number.
uint64_t unsignedOrZero(JsonElement value, std::string_view key);
// The member as a double when it is a number.
std::optional<double> number(JsonElement value, std::string_view key);
// The string value of an element, when it is one.
std::optional<std::string_view> asString(JsonElement value);

// For an array, the "text" strings of the items whose "type" is one of
// `types`, joined with "\n"; empty for anything else.
std::string joinedTextItems(JsonElement content, std::initializer_list<std::string_view> types);

}  // namespace json

}  // namespace larkspool
