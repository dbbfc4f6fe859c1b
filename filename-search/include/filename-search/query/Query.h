// SPDX-License-Identifier: MIT
// The query language: name tokens and filters.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace re2 {
class RE2;
}

namespace quarry {

// How a token matches a name: fuzzy (its bytes in order), substring, prefix
// or suffix.
enum class Mode : uint8_t { Fuzzy = 0, Substring = 1, Prefix = 2, Suffix = 3 };

// One name token: its text (never empty, ASCII capitals lowered) and the
// masks the searcher uses to skip names quickly.
struct Token {
    std::string text;
    // Class bits of `text` (bits 0-40 of a name mask).
    uint64_t bits = 0;
    // For a fuzzy token of 5 bytes or more: `bits` without the first byte's
    // class bit, and the first byte's word-start bit. Else 0.
    uint64_t tailBits = 0;
    uint64_t startBit = 0;
    bool negated = false;
    Mode mode = Mode::Fuzzy;
};

inline constexpr size_t kMaxPositiveTokens = 8;
// The longest query text that is parsed, in bytes.
inline constexpr size_t kMaxQueryBytes = 64 * 1024;

// A parsed query. Read-only once parsed, except that the service sets
// `inFolder` when the query names none and always sets `limit`. Shared
// read-only by the searcher's threads (the compiled patterns are
// thread-safe to match).
struct Query {
    std::vector<Token> tokens;
    // Extensions, lowered, without leading dots.
    std::vector<std::string> exts;
    std::optional<std::string> inFolder;
    std::optional<std::string> content;
    uint64_t sizeMin = 0;
    uint64_t sizeMax = UINT64_MAX;
    uint32_t mtimeMin = 0;
    uint32_t mtimeMax = UINT32_MAX;
    std::shared_ptr<const re2::RE2> nameRe;
    std::shared_ptr<const re2::RE2> pathRe;
    uint64_t limit = 50;
    std::optional<uint8_t> kindFilter;
    uint8_t contentMode = 0;

    // Parses `text` with the owner's home folder `home` (for a leading "~"
    // in "in:") and the clock read now. Throws diskcore::EngineError (domain
    // "Query", code 1) whose message is the service's error text: "Query too
    // long: at most 65536 bytes" for a text beyond kMaxQueryBytes, "unknown
    // type X", "unknown kind X", "bad range X", "bad limit" or the pattern
    // engine's description. Any thread.
    static Query parse(std::string_view text, std::string_view home);
    // As above with `now` (seconds since 1970) for the age filters.
    static Query parse(std::string_view text, std::string_view home, uint32_t now);

    // Applies one "key:value" word. False when `key` is not a filter key
    // (the query is unchanged); throws as `parse` for a bad value.
    bool filter(std::string_view key, std::string_view value, std::string_view home, uint32_t now);
    // Appends the token of one piece of text; drops pieces that are empty
    // after their operators. A positive token beyond the eighth fails with
    // "Too many search terms: at most 8".
    void pushToken(std::string_view piece);

    size_t positiveCount() const;

private:
    // The positive tokens pushToken kept, so that a long query of many
    // words does not count them again for every word.
    size_t m_positiveTokens = 0;
};

// `path` resolved with realpath (links, "." and ".." followed; bytes that
// are not UTF-8 replaced), or as given when it cannot be resolved; either
// way without trailing "/", so "/" gives the empty text. Any thread.
std::string canonicalFolder(std::string_view path);

// The current time as whole seconds since 1970 in 32 bits (0 before 1970).
uint32_t nowSeconds();

}  // namespace quarry
