// SPDX-License-Identifier: MIT
// The agent bridge's one dynamic JSON value.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace agentbridge {

// A JSON value: object, array, string, number (always a double), bool or
// null. A plain value type: copies are independent, a value is safe to read
// from several threads at once and to hand between threads.
//
// Decoding (`decode`) tries null, bool, string, finite number, object, array
// in that order; a number that does not fit a finite double (1e400) fails.
// Strings and keys with invalid UTF-8 are read with U+FFFD in place of each
// invalid subpart; "\u" escapes of lone surrogates become U+FFFD too. Nesting
// deeper than `kMaximumDepth` containers fails, so a line of a million "["
// costs a bounded stack. A repeated key keeps its last value. Failures throw
// diskcore::EngineError("JSONDecoder", 1, sentence) and nothing is returned.
//
// Encoding (`encoded`, `text`) writes compact JSON on one line: no white
// space, a line feed inside a string as "\n", "/" unescaped, numbers in the
// shortest form that reads back to the same double (3, not 3.0), invalid
// UTF-8 written as U+FFFD. Object members come out in key order, but no
// reader may depend on member order. A decoded number keeps the text it was
// read from; `asWritten` marks a copy to be written with that text, so a
// JSON-RPC id of 30 digits or "1.0" goes back unchanged.
//
// A value never changes once made, so copies of an object or an array share
// its members: a copy costs a reference count, whatever its size.
class AgentJSON {
public:
    using Object = std::map<std::string, AgentJSON, std::less<>>;
    using Array = std::vector<AgentJSON>;

    enum class Kind { Object, Array, String, Number, Bool, Null };

    static constexpr int kMaximumDepth = 256;

    AgentJSON() noexcept = default;  // null
    AgentJSON(std::nullptr_t) noexcept {}
    AgentJSON(Object members);
    AgentJSON(Array elements);
    AgentJSON(std::string text);
    AgentJSON(std::string_view text);
    AgentJSON(const char* text);
    AgentJSON(double number) noexcept;
    AgentJSON(bool flag) noexcept;
    // Any integer type other than bool: the nearest double.
    template <std::integral T>
    requires(!std::same_as<T, bool>) AgentJSON(T number)
    noexcept : AgentJSON(integer(number)) {}

    // A number from a 64-bit integer, read as signed or unsigned by its type
    // and rounded to the nearest double.
    static AgentJSON integer(int64_t number) noexcept {
        return AgentJSON(static_cast<double>(number));
    }
    static AgentJSON integer(uint64_t number) noexcept {
        return AgentJSON(static_cast<double>(number));
    }
    template <std::integral T>
    requires(!std::same_as<T, bool>) static AgentJSON integer(T number) noexcept {
        if constexpr (std::is_signed_v<T>) {
            return integer(static_cast<int64_t>(number));
        } else {
            return integer(static_cast<uint64_t>(number));
        }
    }

    // One JSON text (white space around it allowed) as a value. Throws
    // diskcore::EngineError("JSONDecoder", 1, …).
    static AgentJSON decode(std::string_view text);

    Kind kind() const noexcept { return static_cast<Kind>(m_value.index()); }
    bool isNull() const noexcept { return kind() == Kind::Null; }

    // Accessors never convert between kinds: each gives nothing (nullptr or
    // nullopt) for a value of another kind.
    const Object* object() const noexcept {
        const auto* shared = std::get_if<Shared<Object>>(&m_value);
        return shared ? &(*shared)->members : nullptr;
    }
    const Array* array() const noexcept {
        const auto* shared = std::get_if<Shared<Array>>(&m_value);
        return shared ? &(*shared)->members : nullptr;
    }
    const std::string* string() const noexcept { return std::get_if<std::string>(&m_value); }
    std::optional<double> number() const noexcept;
    std::optional<bool> boolean() const noexcept;
    // A number that is finite, integral and in [-2^63, 2^63); otherwise
    // nothing (also for the string "5" or for true).
    std::optional<int64_t> int64() const noexcept;

    // The member `key` of an object; null for a missing key or a value that
    // is not an object. The reference stays valid while this value lives.
    const AgentJSON& operator[](std::string_view key) const noexcept;

    // This value, and for a number read by `decode`, marked to be written
    // exactly as it was read (its digits, sign, fraction and exponent as
    // written). Any other value, or a number made here, is returned as it is.
    // Members and elements are not marked.
    AgentJSON asWritten() const;

    // The same value, its compact text written once now and kept with it:
    // encoding it, or any value that holds a copy of it, writes that text
    // again instead of walking its members (a listing answered many times).
    // A value that cannot be encoded, or one that is not an object or an
    // array, is returned as it is.
    static AgentJSON withTextKept(AgentJSON value);

    // The compact JSON text. Throws diskcore::EngineError("JSONEncoder", 1,
    // …) when the value holds a number that is not finite.
    std::string encoded() const;
    // As `encoded`, but the four letters null when encoding fails.
    std::string text() const;

    // Same kind and equal payloads; numbers compare as doubles (1 == 1.0).
    friend bool operator==(const AgentJSON& a, const AgentJSON& b) noexcept;

private:
    struct Number {
        double value = 0;
        // The text `decode` read it from (empty for a number made here), and
        // whether encoding writes that text instead of the shortest form.
        std::string written;
        bool verbatim = false;
    };
    // An object's or an array's members, shared by every copy; `text` is
    // the compact text kept by withTextKept, empty otherwise.
    template <typename Members>
    struct Container {
        Members members;
        std::string text;
    };
    template <typename Members>
    using Shared = std::shared_ptr<const Container<Members>>;
    friend class AgentJSONReader;
    static AgentJSON readNumber(double value, std::string_view written);

    void encodeInto(std::string& out) const;

    std::variant<Shared<Object>, Shared<Array>, std::string, Number, bool, std::nullptr_t> m_value{
        std::in_place_type<std::nullptr_t>, nullptr};
};

}  // namespace agentbridge
