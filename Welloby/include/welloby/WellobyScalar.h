// SPDX-License-Identifier: MIT
// The value of one log property: a string, a number, a Boolean or null.
#pragma once

#include <map>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

namespace welloby {

class WellobyScalar {
public:
    WellobyScalar() = default;  // null
    static WellobyScalar null() { return {}; }
    static WellobyScalar string(std::string value) {
        return WellobyScalar(Value(std::move(value)));
    }
    static WellobyScalar number(double value) { return WellobyScalar(Value(value)); }
    static WellobyScalar boolean(bool value) { return WellobyScalar(Value(value)); }

    bool isNull() const { return std::holds_alternative<std::monostate>(m_value); }
    const std::string* stringValue() const { return std::get_if<std::string>(&m_value); }
    const double* numberValue() const { return std::get_if<double>(&m_value); }
    const bool* booleanValue() const { return std::get_if<bool>(&m_value); }

    // The single JSON value (no wrapper). A non-finite number is written as
    // it is; the batch encoder refuses it.
    nlohmann::ordered_json toJson() const;
    // null, then a Boolean, then a number, then a string; any other JSON
    // value throws EngineError("WellobyScalar", 1, …).
    static WellobyScalar fromJson(const nlohmann::json& value);

    // Same case and equal payload: strings by canonical equivalence (NFC),
    // numbers as floating point (NaN is unequal to itself).
    friend bool operator==(const WellobyScalar& a, const WellobyScalar& b);

private:
    using Value = std::variant<std::monostate, std::string, double, bool>;
    explicit WellobyScalar(Value value) : m_value(std::move(value)) {}
    Value m_value;
};

// A log's properties, keyed by name (written as one JSON object).
using WellobyProps = std::map<std::string, WellobyScalar>;

}  // namespace welloby
