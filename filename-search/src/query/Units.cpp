// SPDX-License-Identifier: MIT
#include "filename-search/query/Units.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "diskcore/foundation/Error.h"

namespace quarry {

namespace {

// Parses the sizes, ages and ranges that a query gives as text. splitUnit separates the number
// from its lowercased unit, then scaled looks the unit up in a table and multiplies; parseSize and
// parseAge differ in their table and in how they treat overflow. Text they cannot parse gives an
// empty result, which range, taking the parser as an argument, turns into an error.
struct Factor {
    std::string_view unit;
    double factor;
};

// Sizes use decimal steps, so "1.5KB" is 1500 bytes; a bare number counts bytes.
constexpr Factor kSizeUnits[] = {{"", 1},    {"b", 1},     {"k", 1e3},   {"kb", 1e3}, {"m", 1e6},
                                 {"mb", 1e6}, {"g", 1e9},  {"gb", 1e9}, {"t", 1e12}, {"tb", 1e12}};
// A bare number counts days, while m is minutes and mo is 30 days: "2" gives 172800 seconds and
// "2m" gives 120.
constexpr Factor kAgeUnits[] = {{"", 86400},  {"s", 1},       {"m", 60},        {"min", 60},
                                {"h", 3600},  {"d", 86400},   {"w", 604800},    {"mo", 2592000},
                                {"y", 31536000}};

// Rounds toward zero and saturates, as a float-to-integer cast that cannot
// overflow: NaN and negatives give 0, 2^64 and more give 2^64 - 1.
uint64_t saturatingCast(double value) {
    // value > 0 is false for NaN, so the negated form catches it too.
    if (!(value > 0)) {
        return 0;
    }
    // Casting a double this large to a 64-bit integer would be undefined behaviour, so the limit
    // is checked first.
    if (value >= 18446744073709551616.0) {
        return UINT64_MAX;
    }
    return static_cast<uint64_t>(value);
}

// With `refuseOverflow`, a product past 2^64 gives nothing instead of the
// largest number (2^64 itself is how a double reads 2^64 - 1 and saturates).
template <size_t N>
std::optional<uint64_t> scaled(std::string_view text, const Factor (&units)[N], bool refuseOverflow) {
    const SplitUnit split = splitUnit(text);
    if (std::isnan(split.number)) {
        return std::nullopt;
    }
    for (const Factor& f : units) {
        if (f.unit == split.unit) {
            const double product = split.number * f.factor;
            // "20000000000gb" comes to 2e19 and is refused as a size, while an age of that many
            // seconds becomes the largest number.
            if (refuseOverflow && product > 18446744073709551616.0) {
                return std::nullopt;
            }
            return saturatingCast(product);
        }
    }
    return std::nullopt;
}

}  // namespace

SplitUnit splitUnit(std::string_view text) {
    size_t run = 0;
    while (run < text.size() && ((text[run] >= '0' && text[run] <= '9') || text[run] == '.')) {
        ++run;
    }
    const std::string_view number = text.substr(0, run);
    SplitUnit out{std::numeric_limits<double>::quiet_NaN(), {}};
    size_t dots = 0;
    size_t digits = 0;
    for (char c : number) {
        (c == '.' ? dots : digits)++;
    }
    // ".5" and "5." pass; "1.2.3", "." and the empty text leave NaN, which scaled rejects.
    if (digits > 0 && dots <= 1) {
        // strtod needs a terminated string, which a string_view does not promise.
        const std::string copy(number);
        out.number = std::strtod(copy.c_str(), nullptr);
    }
    // Everything behind the number is the unit, spaces included, so "5 kb" finds no table row and
    // neither does "1e3", whose unit is "e3".
    out.unit.assign(text.substr(run));
    for (char& c : out.unit) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c + 32);
        }
    }
    return out;
}

std::optional<uint64_t> parseSize(std::string_view text) {
    return scaled(text, kSizeUnits, true);
}

std::optional<uint64_t> parseAge(std::string_view text) {
    return scaled(text, kAgeUnits, false);
}

std::pair<uint64_t, uint64_t> range(std::string_view value, UnitParser parser) {
    auto fail = [&]() -> diskcore::EngineError {
        return diskcore::EngineError("Query", 1, "bad range " + std::string(value));
    };
    auto part = [&](std::string_view text) {
        auto v = parser(text);
        if (!v) {
            throw fail();
        }
        return *v;
    };
    // The two-character operators must be tested before the one-character ones; otherwise ">=5"
    // would be read as ">" followed by "=5", which is not a number.
    if (value.starts_with(">=")) {
        return {part(value.substr(2)), UINT64_MAX};
    }
    if (value.starts_with(">")) {
        return {part(value.substr(1)), UINT64_MAX};
    }
    if (value.starts_with("<=")) {
        return {0, part(value.substr(2))};
    }
    if (value.starts_with("<")) {
        return {0, part(value.substr(1))};
    }
    // "1kb..2mb" read as sizes gives 1000 and 2000000. Both sides must be present: "1kb.." throws,
    // because the empty part has no number.
    if (size_t dots = value.find(".."); dots != std::string_view::npos) {
        return {part(value.substr(0, dots)), part(value.substr(dots + 2))};
    }
    const uint64_t v = part(value);
    return {v, v};
}

}  // namespace quarry
