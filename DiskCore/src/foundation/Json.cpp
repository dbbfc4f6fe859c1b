// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Json.h"

#include <cmath>
#include <limits>

namespace diskcore::json {

// Parses and writes JSON and reads typed fields out of it, turning malformed text and unsuitable
// values into an EngineError of one domain. A typed read goes in two steps: `require` or
// `optional` finds the member, then an `as...` function checks its type and range, with the key
// passed along to name the field in the message. The narrower integer reads go through the 64-bit
// ones and check the range again.
Json parse(std::string_view text) {
    try {
        return Json::parse(text.begin(), text.end());
    } catch (const Json::parse_error& error) {
        throw EngineError(std::string(kDecoderDomain), 1,
                          "The data couldn’t be read because it isn’t in the correct format.");
    }
}

// Counts open brackets outside strings, in one pass and without parsing. "[[1]]" passes a maximum
// of 2 but fails 1 at the second bracket. Bracket kinds are not matched up, so true does not mean
// the text is valid JSON.
bool nestsWithin(std::string_view text, size_t maximumDepth) {
    size_t depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string. After a final
                // backslash the index merely passes the end and the loop stops.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > maximumDepth) {
                return false;
            }
        } else if ((c == '}' || c == ']') && depth > 0) {
            // Reached only while a bracket is open, so a stray closer cannot wrap the unsigned
            // count.
            --depth;
        }
    }
    return true;
}

std::string dump(const Json& value, bool escapeSlashes) {
    // Bytes that are not valid UTF-8 are written as the replacement character; the library's
    // default handler would throw.
    std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    if (!escapeSlashes || text.find('/') == std::string::npos) {
        return text;
    }
    // In compact JSON a slash can only stand inside a string.
    std::string out;
    out.reserve(text.size() + 16);
    for (char c : text) {
        if (c == '/') {
            out.push_back('\\');
        }
        out.push_back(c);
    }
    return out;
}

// Does not return: the callers rely on the throw, and `asInt64` ends in this call without a return
// value.
void fail(std::string_view key, std::string_view reason) {
    std::string message = "The data couldn’t be read because the value for “";
    message += key;
    message += "” ";
    message += reason;
    message += ".";
    throw EngineError(std::string(kDecoderDomain), 1, std::move(message));
}

// A null member counts as an error just like a missing one. The reference points into `object` and
// is good only as long as that value lives unchanged.
const Json& require(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail(key, "is not inside an object");
    }
    auto it = object.find(key);
    if (it == object.end()) {
        fail(key, "is missing");
    }
    if (it->is_null()) {
        fail(key, "is null");
    }
    return *it;
}

// Missing and null both give nullptr, but asking something that is no object still throws.
const Json* optional(const Json& object, std::string_view key) {
    if (!object.is_object()) {
        fail(key, "is not inside an object");
    }
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

int64_t asInt64(const Json& value, std::string_view what) {
    // Tested first because is_number_integer is also true for unsigned values, and reading
    // 9223372036854775808 as signed would turn it negative.
    if (value.is_number_unsigned()) {
        auto u = value.get<uint64_t>();
        if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
            fail(what, "does not fit a 64-bit signed integer");
        }
        return static_cast<int64_t>(u);
    }
    if (value.is_number_integer()) {
        return value.get<int64_t>();
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // A float passes when it is whole: 3.0 gives 3, 3.5 fails. The lower bound is included and
        // the upper is not, since -2^63 fits an int64_t and 2^63 does not; the cast would be
        // undefined outside that range.
        if (std::isfinite(d) && d == std::trunc(d) && d >= -9223372036854775808.0 &&
            d < 9223372036854775808.0) {
            return static_cast<int64_t>(d);
        }
        fail(what, "is not an integer");
    }
    fail(what, "is not a number");
}

uint64_t asUInt64(const Json& value, std::string_view what) {
    if (value.is_number_unsigned()) {
        return value.get<uint64_t>();
    }
    if (value.is_number_integer()) {
        // The parser stores integers without a minus sign as unsigned, so from parsed text only
        // one written with a minus sign gets here.
        fail(what, "is negative");
    }
    if (value.is_number_float()) {
        double d = value.get<double>();
        // The bound is 2^64 itself, exclusive, because the largest uint64_t has no exact double
        // and would round up to it.
        if (std::isfinite(d) && d == std::trunc(d) && d >= 0 && d < 18446744073709551616.0) {
            return static_cast<uint64_t>(d);
        }
        fail(what, "is not an unsigned integer");
    }
    fail(what, "is not a number");
}

// Integers are accepted as well; beyond 2^53 they may be rounded to the nearest double.
double asDouble(const Json& value, std::string_view what) {
    if (!value.is_number()) {
        fail(what, "is not a number");
    }
    return value.get<double>();
}

bool asBool(const Json& value, std::string_view what) {
    if (!value.is_boolean()) {
        fail(what, "is not a Boolean");
    }
    return value.get<bool>();
}

std::string asString(const Json& value, std::string_view what) {
    if (!value.is_string()) {
        fail(what, "is not a string");
    }
    return value.get<std::string>();
}

int64_t requireInt64(const Json& o, std::string_view k) { return asInt64(require(o, k), k); }
uint64_t requireUInt64(const Json& o, std::string_view k) { return asUInt64(require(o, k), k); }
uint32_t requireUInt32(const Json& o, std::string_view k) {
    uint64_t v = requireUInt64(o, k);
    // Checked before the cast, which would quietly turn 4294967296 into 0.
    if (v > std::numeric_limits<uint32_t>::max()) {
        fail(k, "does not fit a 32-bit unsigned integer");
    }
    return static_cast<uint32_t>(v);
}
int32_t requireInt32(const Json& o, std::string_view k) {
    int64_t v = requireInt64(o, k);
    if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        fail(k, "does not fit a 32-bit signed integer");
    }
    return static_cast<int32_t>(v);
}
double requireDouble(const Json& o, std::string_view k) { return asDouble(require(o, k), k); }
bool requireBool(const Json& o, std::string_view k) { return asBool(require(o, k), k); }
std::string requireString(const Json& o, std::string_view k) { return asString(require(o, k), k); }
Date requireDate(const Json& o, std::string_view k) { return Date{requireDouble(o, k)}; }

const Json& requireArray(const Json& o, std::string_view k) {
    const Json& v = require(o, k);
    if (!v.is_array()) {
        fail(k, "is not an array");
    }
    return v;
}

const Json& requireObject(const Json& o, std::string_view k) {
    const Json& v = require(o, k);
    if (!v.is_object()) {
        fail(k, "is not an object");
    }
    return v;
}

// Only a missing or null member gives nullopt. One of the wrong type or out of range still throws,
// here and in the other optional reads.
std::optional<int64_t> optionalInt64(const Json& o, std::string_view k) {
    const Json* v = optional(o, k);
    return v ? std::optional(asInt64(*v, k)) : std::nullopt;
}
std::optional<uint64_t> optionalUInt64(const Json& o, std::string_view k) {
    const Json* v = optional(o, k);
    return v ? std::optional(asUInt64(*v, k)) : std::nullopt;
}
std::optional<double> optionalDouble(const Json& o, std::string_view k) {
    const Json* v = optional(o, k);
    return v ? std::optional(asDouble(*v, k)) : std::nullopt;
}
std::optional<bool> optionalBool(const Json& o, std::string_view k) {
    const Json* v = optional(o, k);
    return v ? std::optional(asBool(*v, k)) : std::nullopt;
}
std::optional<std::string> optionalString(const Json& o, std::string_view k) {
    const Json* v = optional(o, k);
    return v ? std::optional(asString(*v, k)) : std::nullopt;
}
std::optional<Date> optionalDate(const Json& o, std::string_view k) {
    auto d = optionalDouble(o, k);
    return d ? std::optional(Date{*d}) : std::nullopt;
}

}  // namespace diskcore::json
