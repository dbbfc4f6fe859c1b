// SPDX-License-Identifier: MIT
// Numbers with units and bound expressions of the size and age filters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace quarry {

struct SplitUnit {
    double number;     // NaN when the leading run does not parse
    std::string unit;  // the rest, ASCII capitals lowered
};

// The longest leading run of digits and "." as a decimal number, and the
// rest. "1.5", ".5" and "5." parse; "1.2.3", "." and "" do not.
SplitUnit splitUnit(std::string_view text);

// Bytes (decimal units b, k/kb, m/mb, g/gb, t/tb; none is bytes), rounded
// toward zero. Nothing for an unknown unit, a number that does not parse or
// a size past 2^64 bytes (2^64 itself, a double's 2^64 - 1, gives 2^64 - 1).
std::optional<uint64_t> parseSize(std::string_view text);
// Seconds (s, m/min, h, d, w, mo = 30 days, y = 365 days; none is days).
std::optional<uint64_t> parseAge(std::string_view text);

using UnitParser = std::optional<uint64_t> (*)(std::string_view);

// ">X"/">=X" -> (p(X), max); "<X"/"<=X" -> (0, p(X)); "A..B" -> (p(A), p(B));
// "X" -> (p(X), p(X)). Throws diskcore::EngineError "bad range <value>" when
// a part does not parse. A min above the max is kept (it matches nothing).
std::pair<uint64_t, uint64_t> range(std::string_view value, UnitParser parser);

}  // namespace quarry
