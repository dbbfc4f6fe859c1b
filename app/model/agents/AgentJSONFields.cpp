// SPDX-License-Identifier: MIT
#include "model/agents/AgentJSONFields.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>

#include "diskcore/foundation/Error.h"

namespace zizarer::agentfields {
namespace {

using agentbridge::AgentJSON;

// Reads typed members out of a JSON object and converts times and unsigned numbers to and from
// their JSON form. Each reader finds its member through one of two lookups, one that throws when
// the key is absent and one that treats absent and null alike, then checks the type. Failures all
// leave as the same EngineError with a sentence saying what was wrong, so a caller never gets a
// half-read value.
[[noreturn]] void fail(std::string sentence) {
    throw diskcore::EngineError("JSONDecoder", 1, std::move(sentence));
}

// A null member counts as present here, so it is the reader's type check that turns it down.
const AgentJSON& member(const AgentJSON::Object& o, std::string_view key) {
    auto it = o.find(key);
    if (it == o.end()) {
        fail("The member \"" + std::string(key) + "\" is missing.");
    }
    return it->second;
}

const AgentJSON* optionalMember(const AgentJSON::Object& o, std::string_view key) {
    auto it = o.find(key);
    return it == o.end() || it->second.isNull() ? nullptr : &it->second;
}

[[noreturn]] void wrongType(std::string_view key) {
    fail("The member \"" + std::string(key) + "\" has the wrong type.");
}

}  // namespace

double referenceSeconds(Clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count() - kReferenceOffset;
}

Clock::time_point fromReferenceSeconds(double seconds) {
    // The cast cuts off what is finer than the clock's tick, so a time may not survive a round
    // trip to the last digit.
    auto since = std::chrono::duration<double>(seconds + kReferenceOffset);
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(since));
}

// The result points into the value passed in, which must outlive it.
const AgentJSON::Object& object(const AgentJSON& value, std::string_view what) {
    const auto* o = value.object();
    if (!o) {
        fail("Expected an object for " + std::string(what) + ".");
    }
    return *o;
}

std::string string(const AgentJSON::Object& o, std::string_view key) {
    const auto* text = member(o, key).string();
    if (!text) {
        wrongType(key);
    }
    return *text;
}

std::optional<std::string> optionalString(const AgentJSON::Object& o, std::string_view key) {
    const AgentJSON* value = optionalMember(o, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->string()) {
        wrongType(key);
    }
    return *value->string();
}

// Checks the form alone: 36 characters, dashes at indexes 8, 13, 18 and 23, hex digits of either
// case elsewhere.
bool isUUID(std::string_view text) noexcept {
    if (text.size() != 36) {
        return false;
    }
    for (size_t i = 0; i < text.size(); ++i) {
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text[i] != '-' : !std::isxdigit(static_cast<unsigned char>(text[i]))) {
            return false;
        }
    }
    return true;
}

std::string uuid(const AgentJSON::Object& o, std::string_view key) {
    std::string text = string(o, key);
    if (!isUUID(text)) {
        fail("The member \"" + std::string(key) + "\" is not a UUID.");
    }
    // Ids are compared as text, so one spelling is kept: "ab" and "AB" must not become two ids.
    for (char& c : text) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return text;
}

bool boolean(const AgentJSON::Object& o, std::string_view key) {
    auto flag = member(o, key).boolean();
    if (!flag) {
        wrongType(key);
    }
    return *flag;
}

int64_t int64(const AgentJSON::Object& o, std::string_view key) {
    auto n = member(o, key).int64();
    if (!n) {
        wrongType(key);
    }
    return *n;
}

// Accepts decimal text as well as a number, because a double holds whole numbers exactly only up
// to 2^53.
uint64_t uint64(const AgentJSON::Object& o, std::string_view key) {
    const AgentJSON& value = member(o, key);
    if (const std::string* text = value.string()) {
        uint64_t parsed = 0;
        const char* end = text->data() + text->size();
        bool digits = !text->empty() && std::all_of(text->begin(), text->end(), [](char c) {
            return c >= '0' && c <= '9';
        });
        auto [stop, error] = std::from_chars(text->data(), end, parsed);
        // "12a" stops before the end, empty text has no digits, and 18446744073709551616 is out of
        // range; all three are refused.
        if (!digits || error != std::errc() || stop != end) {
            wrongType(key);
        }
        return parsed;
    }
    auto n = value.number();
    // The bound is 2^64, the first value that no longer fits; converting it would be undefined.
    // NaN fails the floor comparison and infinity the bound.
    if (!n || *n < 0 || *n != std::floor(*n) || *n >= 18446744073709551616.0) {
        wrongType(key);
    }
    return static_cast<uint64_t>(*n);
}

// Written as text so that uint64() reads back the exact value: 9007199254740993 as a double would
// become 9007199254740992.
AgentJSON decimal(uint64_t value) {
    return std::to_string(value);
}

Clock::time_point date(const AgentJSON::Object& o, std::string_view key) {
    auto n = member(o, key).number();
    if (!n) {
        wrongType(key);
    }
    return fromReferenceSeconds(*n);
}

// Absent and null both give nothing, but a member of another type still throws.
std::optional<Clock::time_point> optionalDate(const AgentJSON::Object& o, std::string_view key) {
    const AgentJSON* value = optionalMember(o, key);
    if (!value) {
        return std::nullopt;
    }
    if (!value->number()) {
        wrongType(key);
    }
    return fromReferenceSeconds(*value->number());
}

const AgentJSON::Array& array(const AgentJSON::Object& o, std::string_view key) {
    const auto* elements = member(o, key).array();
    if (!elements) {
        wrongType(key);
    }
    return *elements;
}

}  // namespace zizarer::agentfields
