// SPDX-License-Identifier: MIT
#include "larkspool/json/JsonLine.h"

#include <algorithm>
#include <cstring>
#include <new>

#include <nlohmann/json.hpp>

#include "diskcore/foundation/Json.h"

namespace larkspool {

// Parses single JSON lines with simdjson and gives typed access to their members. JsonLineParser
// copies each line into a reused padded buffer, and takes a second route for numbers simdjson
// refuses; the helpers then answer with an empty, false or zero result when a key is missing or
// has the wrong type. The parser owns the data behind each element, so elements and string views
// must not be used after its next parse.
JsonLineParser::JsonLineParser() {
    // The depth given here stays when the parser grows for a longer line.
    if (m_parser.allocate(kInitialCapacity, kMaxJsonDepth) != simdjson::SUCCESS) {
        throw std::bad_alloc();
    }
}

// simdjson may read up to SIMDJSON_PADDING bytes past the text, so the buffer must be that much
// longer. It never shrinks, and the length passed keeps leftovers of a longer line out of the
// parse. The false tells simdjson not to make its own padded copy.
simdjson::error_code JsonLineParser::parsePadded(std::string_view text, JsonElement& out) {
    if (m_padded.size() < text.size() + simdjson::SIMDJSON_PADDING) {
        m_padded.resize(text.size() + simdjson::SIMDJSON_PADDING);
    }
    std::memcpy(m_padded.data(), text.data(), text.size());
    return m_parser.parse(m_padded.data(), text.size(), false).get(out);
}

bool JsonLineParser::parse(std::string_view line, JsonElement& out) {
    auto error = parsePadded(line, out);
    if (error != simdjson::NUMBER_ERROR) {
        return error == simdjson::SUCCESS;
    }
    // simdjson refuses integers beyond 64 bits; read them as doubles instead.
    // simdjson stops at the first such number, before it has seen how deep
    // the rest nests, and the re-reading parser and its writer recurse, so
    // the depth is checked first.
    if (!diskcore::json::nestsWithin(line, kMaxJsonDepth)) {
        return false;
    }
    // The false turns exceptions off, so a syntax error comes back as a discarded value.
    auto value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) {
        return false;
    }
    // Writing the value out again puts the number in floating-point form: 18446744073709551616
    // becomes 1.8446744073709552e+19, which simdjson accepts on the second pass.
    m_rewritten = value.dump();
    return parsePadded(m_rewritten, out) == simdjson::SUCCESS;
}

namespace json {

// A key that is present with a JSON null still returns an element; only a missing key or a value
// that isn't an object gives nothing.
std::optional<JsonElement> member(JsonElement value, std::string_view key) {
    simdjson::dom::object object;
    if (value.get_object().get(object) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    JsonElement found;
    if (object.at_key(key).get(found) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return found;
}

std::optional<std::string_view> string(JsonElement value, std::string_view key) {
    auto found = member(value, key);
    return found ? asString(*found) : std::nullopt;
}

namespace {
template <typename T>
std::optional<T> typedMember(JsonElement value, std::string_view key) {
    auto found = member(value, key);
    T result;
    if (!found || found->get<T>().get(result) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return result;
}
}  // namespace

std::optional<simdjson::dom::object> object(JsonElement value, std::string_view key) {
    return typedMember<simdjson::dom::object>(value, key);
}

std::optional<simdjson::dom::array> array(JsonElement value, std::string_view key) {
    return typedMember<simdjson::dom::array>(value, key);
}

// Only a JSON true counts; 1 and "true" give false.
bool isTrue(JsonElement value, std::string_view key) {
    auto found = member(value, key);
    bool flag = false;
    return found && found->get_bool().get(flag) == simdjson::SUCCESS && flag;
}

// Negative numbers, fractions and strings give 0, as do integers that parse had to rewrite as
// doubles.
uint64_t unsignedOrZero(JsonElement value, std::string_view key) {
    auto found = member(value, key);
    uint64_t number = 0;
    if (!found || found->get_uint64().get(number) != simdjson::SUCCESS) {
        return 0;
    }
    return number;
}

// Integers are accepted too and converted to double.
std::optional<double> number(JsonElement value, std::string_view key) {
    auto found = member(value, key);
    if (!found || !found->is_number()) {
        return std::nullopt;
    }
    double result = 0;
    if (found->get_double().get(result) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return result;
}

// Items of other types are passed over: text "a", an image and text "b" give "a" and "b" on two
// lines. Content that isn't an array gives an empty string.
std::string joinedTextItems(JsonElement content, std::initializer_list<std::string_view> types) {
    std::string text;
    simdjson::dom::array items;
    if (content.get_array().get(items) != simdjson::SUCCESS) {
        return text;
    }
    // A flag is used rather than testing for empty text, so an empty first part still gets its
    // line break.
    bool first = true;
    for (JsonElement item : items) {
        auto type = string(item, "type");
        if (!type || std::find(types.begin(), types.end(), *type) == types.end()) {
            continue;
        }
        if (auto part = string(item, "text")) {
            if (!first) {
                text += '\n';
            }
            text += *part;
            first = false;
        }
    }
    return text;
}

std::optional<std::string_view> asString(JsonElement value) {
    std::string_view text;
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        return std::nullopt;
    }
    return text;
}

}  // namespace json

}  // namespace larkspool
