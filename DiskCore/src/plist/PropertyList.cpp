// SPDX-License-Identifier: MIT
#include "diskcore/plist/PropertyList.h"

#include <pugixml.hpp>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "diskcore/foundation/Base64.h"
#include "support/Whitespace.h"

namespace diskcore {

namespace {

// Reads an XML property list into a tree of values, or returns nothing if any part of it is
// malformed. The parser finds the root value and a recursive converter turns each element into a
// value, with dictionaries and arrays calling back into it for their children. A failure at any
// level passes straight up, so callers never see a partial tree. Integers too large for 64 bits
// are the exception: they are kept as text instead of failing the list.
constexpr int kMaximumDepth = 256;

// Decimal, optionally signed, or 0x hexadecimal, as property lists allow.
std::optional<PlistValue> integerValue(std::string_view text) {
    text = trimmedWhitespace(text);
    std::string_view digits = text;
    bool negative = false;
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    int base = 10;
    // Needs more than two characters, so a bare "0x" is parsed as decimal, stops at the x and is
    // refused.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) {
        base = 16;
        digits.remove_prefix(2);
    }
    if (digits.empty()) {
        return std::nullopt;
    }
    uint64_t magnitude = 0;
    auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, base);
    // Checked before the range error: from_chars moves past all matching digits even on overflow,
    // so stray text is told apart from a number that is merely too large. A second sign also fails
    // here, as the target is unsigned.
    if (end != digits.data() + digits.size()) {
        return std::nullopt;  // not a number at all
    }
    constexpr uint64_t kLimit = static_cast<uint64_t>(INT64_MAX);
    // The negative side reaches one further: -9223372036854775808 fits, while the same digits
    // without the sign are kept as out-of-range text.
    if (ec == std::errc::result_out_of_range || magnitude > kLimit + (negative ? 1 : 0)) {
        return PlistValue(PlistValue::OutOfRangeInteger{std::string(text)});
    }
    if (ec != std::errc()) {
        return std::nullopt;
    }
    // Negating in unsigned arithmetic avoids signed overflow for the lowest value, whose magnitude
    // has no positive int64_t form.
    int64_t value =
        negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return PlistValue(value);
}

std::optional<PlistValue> realValue(std::string_view text) {
    std::string copy(trimmedWhitespace(text));
    if (copy == "nan") {
        return PlistValue(std::numeric_limits<double>::quiet_NaN());
    }
    // strtod consumes nothing from an empty string, so the end check below would pass and yield 0.
    if (copy.empty()) {
        return std::nullopt;
    }
    char* end = nullptr;
    double value = std::strtod(copy.c_str(), &end);
    if (end != copy.c_str() + copy.size()) {
        return std::nullopt;
    }
    return PlistValue(value);
}

// Declared ahead because dictionaries and the converter call each other.
std::optional<PlistValue> convert(const pugi::xml_node& node, int depth);

std::optional<PlistValue> dictionaryValue(const pugi::xml_node& node, int depth) {
    PlistValue::Dictionary entries;
    std::optional<std::string> pendingKey;
    for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element) {
            continue;
        }
        // Elements must alternate between key and value. A pending key means the next element is
        // taken as its value, whatever its name.
        if (!pendingKey) {
            if (std::strcmp(child.name(), "key") != 0) {
                return std::nullopt;
            }
            pendingKey = child.child_value();
            continue;
        }
        std::optional<PlistValue> value = convert(child, depth + 1);
        if (!value) {
            return std::nullopt;
        }
        // Repeated keys are all kept, in document order; find settles which one counts.
        entries.emplace_back(std::move(*pendingKey), std::move(*value));
        pendingKey.reset();
    }
    // A key left over at the end has no value, and that voids the dictionary.
    if (pendingKey) {
        return std::nullopt;
    }
    return PlistValue(std::move(entries));
}

std::optional<PlistValue> convert(const pugi::xml_node& node, int depth) {
    // Bounds the recursion so that deep nesting cannot exhaust the stack. The top value has depth
    // 0, so depth 256 still passes and 257 fails the whole list.
    if (depth > kMaximumDepth) {
        return std::nullopt;
    }
    std::string_view name = node.name();
    if (name == "dict") {
        return dictionaryValue(node, depth);
    }
    if (name == "array") {
        PlistValue::Array items;
        for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
            if (child.type() != pugi::node_element) {
                continue;
            }
            std::optional<PlistValue> item = convert(child, depth + 1);
            if (!item) {
                return std::nullopt;
            }
            items.push_back(std::move(*item));
        }
        return PlistValue(std::move(items));
    }
    if (name == "string") {
        return PlistValue(std::string(node.child_value()));
    }
    if (name == "integer") {
        return integerValue(node.child_value());
    }
    if (name == "real") {
        return realValue(node.child_value());
    }
    if (name == "true" || name == "false") {
        return PlistValue(name == "true");
    }
    if (name == "data") {
        std::optional<std::string> bytes = base64::decodeLenient(node.child_value());
        return bytes ? std::optional(PlistValue(PlistValue::Data{std::move(*bytes)}))
                     : std::nullopt;
    }
    if (name == "date") {
        return PlistValue(PlistValue::DateText{std::string(trimmedWhitespace(node.child_value()))});
    }
    // An unknown element is an error rather than something to skip, and it fails the containers
    // around it too.
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> PlistValue::integer() const {
    if (const int64_t* value = std::get_if<int64_t>(&m_value)) {
        return *value;
    }
    return std::nullopt;
}

const PlistValue* PlistValue::find(std::string_view key) const {
    const Dictionary* entries = dictionary();
    if (!entries) {
        return nullptr;
    }
    const PlistValue* found = nullptr;
    // The scan goes on after a match, so the last of several equal keys wins. The pointer refers
    // into this value and is valid only while the dictionary stays unchanged.
    for (const auto& [name, value] : *entries) {
        if (name == key) {
            found = &value;
        }
    }
    return found;
}

std::optional<PlistValue> PropertyList::parse(std::string_view bytes) {
    // The signature of the binary format, which this XML reader does not handle. Input shorter
    // than six bytes simply does not match.
    if (bytes.substr(0, 6) == "bplist") {
        return std::nullopt;
    }
    pugi::xml_document document;
    // pugixml skips a DOCTYPE: it never loads a DTD or expands an entity
    // declared in one.
    pugi::xml_parse_result parsed =
        document.load_buffer(bytes.data(), bytes.size(), pugi::parse_default, pugi::encoding_auto);
    if (!parsed) {
        return std::nullopt;
    }
    pugi::xml_node root = document.document_element();
    if (std::strcmp(root.name(), "plist") == 0) {
        // Text nodes are passed over, and only the first element inside the wrapper is converted.
        // A root without the plist wrapper is converted directly below.
        pugi::xml_node value =
            root.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
        if (!value) {
            return std::nullopt;
        }
        return convert(value, 0);
    }
    return convert(root, 0);
}

}  // namespace diskcore
