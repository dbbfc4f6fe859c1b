// SPDX-License-Identifier: MIT
// Record JSON on nlohmann::json: keys are field names, absent optionals are
// left out, required keys are strict, unknown keys are ignored.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"

namespace diskcore::json {

using Json = nlohmann::json;

// Domain of decoding failures (missing key, wrong type, bad syntax), code 1.
inline constexpr std::string_view kDecoderDomain = "JSONDecoder";

// Parses `text`; a syntax error throws EngineError(kDecoderDomain, 1, …).
Json parse(std::string_view text);

// True when the arrays and objects of `text` nest no deeper than
// `maximumDepth` (a top-level container is one level); brackets inside
// strings do not count. Only the structure is looked at: the text need not
// be valid JSON. Readers that keep a document check it before parsing:
// nlohmann's copies and writers recurse once per level.
bool nestsWithin(std::string_view text, size_t maximumDepth);

// Compact text of `value`, invalid UTF-8 replaced by U+FFFD, and with
// `escapeSlashes` every "/" written as "\/" (the stored records' form).
std::string dump(const Json& value, bool escapeSlashes = true);

// The failure a decoder reports for `key` of a record (`reason` such as
// "is missing" or "is not an integer").
[[noreturn]] void fail(std::string_view key, std::string_view reason);

// Required fields: a missing key, a null or a value of the wrong type throws.
const Json& require(const Json& object, std::string_view key);
int64_t requireInt64(const Json& object, std::string_view key);
uint64_t requireUInt64(const Json& object, std::string_view key);
uint32_t requireUInt32(const Json& object, std::string_view key);
int32_t requireInt32(const Json& object, std::string_view key);
double requireDouble(const Json& object, std::string_view key);
bool requireBool(const Json& object, std::string_view key);
std::string requireString(const Json& object, std::string_view key);
Date requireDate(const Json& object, std::string_view key);
const Json& requireArray(const Json& object, std::string_view key);
const Json& requireObject(const Json& object, std::string_view key);

// Optional fields: a missing key or a null gives nothing; a wrong type throws.
const Json* optional(const Json& object, std::string_view key);
std::optional<int64_t> optionalInt64(const Json& object, std::string_view key);
std::optional<uint64_t> optionalUInt64(const Json& object, std::string_view key);
std::optional<double> optionalDouble(const Json& object, std::string_view key);
std::optional<bool> optionalBool(const Json& object, std::string_view key);
std::optional<std::string> optionalString(const Json& object, std::string_view key);
std::optional<Date> optionalDate(const Json& object, std::string_view key);

// Value conversions used by the helpers above and by array readers; `what`
// names the value in the error.
int64_t asInt64(const Json& value, std::string_view what);
uint64_t asUInt64(const Json& value, std::string_view what);
double asDouble(const Json& value, std::string_view what);
bool asBool(const Json& value, std::string_view what);
std::string asString(const Json& value, std::string_view what);

// Writers: an absent optional leaves the key out (never null).
inline Json dateValue(Date date) { return Json(date.secondsSinceReferenceDate); }
template <typename T>
void setOptional(Json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}
inline void setOptional(Json& object, const char* key, const std::optional<Date>& value) {
    if (value) {
        object[key] = value->secondsSinceReferenceDate;
    }
}

}  // namespace diskcore::json
