// SPDX-License-Identifier: MIT
// Reading and writing the members of the agent access records: dates as
// seconds since 2001-01-01 00:00:00 UTC, UUIDs as upper-case hyphenated text.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "agentbridge/json/AgentJSON.h"

namespace zizarer::agentfields {

using Clock = std::chrono::system_clock;

// Seconds between 1970-01-01 and 2001-01-01.
inline constexpr double kReferenceOffset = 978307200.0;

double referenceSeconds(Clock::time_point at);
Clock::time_point fromReferenceSeconds(double seconds);

// Each throws diskcore::EngineError("JSONDecoder", 1, …) when the member is
// missing (required ones) or of another type.
const agentbridge::AgentJSON::Object& object(const agentbridge::AgentJSON& value, std::string_view what);
std::string string(const agentbridge::AgentJSON::Object& o, std::string_view key);
std::optional<std::string> optionalString(const agentbridge::AgentJSON::Object& o, std::string_view key);
std::string uuid(const agentbridge::AgentJSON::Object& o, std::string_view key);
bool boolean(const agentbridge::AgentJSON::Object& o, std::string_view key);
int64_t int64(const agentbridge::AgentJSON::Object& o, std::string_view key);
// A 64-bit identity (device, inode): decimal text of at most 2^64 - 1, no
// sign, no spaces; or, as files written before held it, an integral JSON
// number in [0, 2^64).
uint64_t uint64(const agentbridge::AgentJSON::Object& o, std::string_view key);
// The decimal text `uint64` reads: other programs' JSON readers keep numbers
// as doubles, exact only up to 2^53.
agentbridge::AgentJSON decimal(uint64_t value);
Clock::time_point date(const agentbridge::AgentJSON::Object& o, std::string_view key);
std::optional<Clock::time_point> optionalDate(const agentbridge::AgentJSON::Object& o, std::string_view key);
const agentbridge::AgentJSON::Array& array(const agentbridge::AgentJSON::Object& o, std::string_view key);

// True for 8-4-4-4-12 hexadecimal digits.
bool isUUID(std::string_view text) noexcept;

}  // namespace zizarer::agentfields
