// SPDX-License-Identifier: MIT
// XML property lists (the format of Apple tools' -plist output and of
// configuration profiles), read into a small value tree.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace diskcore {

class PlistValue {
public:
    using Dictionary = std::vector<std::pair<std::string, PlistValue>>;
    using Array = std::vector<PlistValue>;
    // An <integer> whose text does not fit a signed 64-bit value.
    struct OutOfRangeInteger {
        std::string text;
        friend bool operator==(const OutOfRangeInteger&, const OutOfRangeInteger&) = default;
    };
    struct Data {
        std::string bytes;
        friend bool operator==(const Data&, const Data&) = default;
    };
    struct DateText {
        std::string iso8601;
        friend bool operator==(const DateText&, const DateText&) = default;
    };
    using Storage = std::variant<Dictionary, Array, std::string, int64_t, OutOfRangeInteger, double,
                                 bool, Data, DateText>;

    explicit PlistValue(Storage value) : m_value(std::move(value)) {}

    const Storage& storage() const { return m_value; }

    // Typed views; nullptr / nullopt when the value has another type.
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&m_value); }
    const Array* array() const { return std::get_if<Array>(&m_value); }
    const std::string* string() const { return std::get_if<std::string>(&m_value); }
    // Only an <integer> that fits; a <real> is no integer.
    std::optional<int64_t> integer() const;

    // The value of `key` in a dictionary (the last one when a key repeats);
    // nullptr for a missing key or a value that is no dictionary.
    const PlistValue* find(std::string_view key) const;

    friend bool operator==(const PlistValue&, const PlistValue&) = default;

private:
    Storage m_value;
};

class PropertyList {
public:
    // Parses an XML property list: a <plist> root holding one value (or a
    // bare value element). Binary and OpenStep lists, malformed XML, unknown
    // elements, a <dict> whose keys and values do not alternate, bad base64,
    // a bad <real> or <integer>, and nesting deeper than 256 levels give
    // nullopt. No DTD or external entity is ever loaded. Never throws but
    // std::bad_alloc; pure; any thread.
    static std::optional<PlistValue> parse(std::string_view bytes);
};

}  // namespace diskcore
