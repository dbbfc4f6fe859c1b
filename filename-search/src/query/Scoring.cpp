// SPDX-License-Identifier: MIT
#include "filename-search/query/Scoring.h"

#include <algorithm>
#include <cstring>

#include "filename-search/index/Bytes.h"
#include "filename-search/index/NameMask.h"

namespace quarry {

namespace {

// Rates how well query tokens fit a file name or the components of a path. tokenScore picks the
// method by the token's mode: fixed base scores for substring, prefix and suffix, or the fuzzy
// matcher, joined by typoAt for texts of five bytes or more. typoAt works out the spelling the
// name really has and passes that to fuzzyScoreCapped. dirMatch runs tokenScore over the path's
// components and keeps the best result for a positive token. Token texts must arrive already
// lowercased, since only name bytes are folded here.
inline uint8_t byteAt(std::string_view s, size_t i) {
    return static_cast<uint8_t>(s[i]);
}

inline uint8_t lower(uint8_t c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<uint8_t>(c + 32) : c;
}

inline bool isDelimiter(uint8_t c) {
    switch (c) {
        case ' ': case '(': case ')': case '+': case ',': case '-':
        case '.': case '/': case '@': case '[': case ']': case '_':
            return true;
        default:
            return false;
    }
}

inline bool isLowerLetter(uint8_t c) { return c >= 'a' && c <= 'z'; }
inline bool isUpperLetter(uint8_t c) { return c >= 'A' && c <= 'Z'; }
inline bool isDigit(uint8_t c) { return c >= '0' && c <= '9'; }

// A token byte (already lowered) against a name byte.
inline bool matches(uint8_t nameByte, uint8_t tokenByte) {
    return lower(nameByte) == tokenByte;
}

// First position at or after `from` whose byte matches `t`, or npos.
size_t findForward(std::string_view name, size_t from, uint8_t t) {
    // Only a letter can appear in two cases, so other bytes are found with one memchr. The range
    // check comes first because name.size() - from would wrap around if from lay past the end.
    if (!isLowerLetter(t)) {
        if (from >= name.size()) {
            return std::string_view::npos;
        }
        const void* hit = std::memchr(name.data() + from, t, name.size() - from);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - name.data())
                   : std::string_view::npos;
    }
    for (size_t p = from; p < name.size(); ++p) {
        if (matches(byteAt(name, p), t)) {
            return p;
        }
    }
    return std::string_view::npos;
}

// The caller must ensure that at + text.size() stays within the name; no bounds are checked here.
bool equalsFolded(std::string_view name, size_t at, std::string_view text) {
    for (size_t k = 0; k < text.size(); ++k) {
        if (lower(byteAt(name, at + k)) != byteAt(text, k)) {
            return false;
        }
    }
    return true;
}

// Position of the dot that begins the extension, or the name's size when there is none. A leading
// dot does not count: "a.txt" gives 1, ".bashrc" gives 7 and ".a.txt" gives 2.
size_t stemEnd(std::string_view name) {
    const size_t g = (name.size() >= 2 && name[0] == '.') ? 1 : 0;
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > g) {
        return dot;
    }
    return name.size();
}

}  // namespace

// Ranges from 0 to -26: the length is capped at 80 bytes before the division, so longer names lose
// no more. A 10-byte name loses 3.
int32_t lengthPenalty(size_t nameBytes) {
    return -static_cast<int32_t>(std::min<size_t>(nameBytes, 80) / 3);
}

// Rewards a match at a word start: 8 at the beginning of the name or after a delimiter, 7 at a
// lower-to-upper step or where a digit follows a letter. In "fooBar2" the f earns 8, B and 2 earn
// 7 each. p must lie inside the name.
int32_t positionBonus(std::string_view name, size_t p) {
    const uint8_t c = byteAt(name, p);
    if (p == 0) {
        return isDelimiter(c) ? 0 : 8;
    }
    const uint8_t before = byteAt(name, p - 1);
    if (isDelimiter(before)) {
        return isDelimiter(c) ? 0 : 8;
    }
    if (isLowerLetter(before)) {
        return (isUpperLetter(c) || isDigit(c)) ? 7 : 0;
    }
    if (isUpperLetter(before)) {
        return isDigit(c) ? 7 : 0;
    }
    return 0;
}

// Scores text as a subsequence of name, or gives nothing when a byte is missing in order or the
// text is empty. cap is the bonus for matching the whole name. "abc" on "abc" with cap 100 gives
// 32 + 24 + 24 for the bytes, plus 100, minus 1 for length: 179.
Score fuzzyScoreCapped(std::string_view name, std::string_view text, int32_t cap) {
    const size_t m = text.size();
    if (m == 0) {
        return std::nullopt;
    }
    // Forward pass: first occurrences in order; E is the last one.
    size_t at = 0;
    size_t end = 0;
    for (size_t k = 0; k < m; ++k) {
        const size_t p = findForward(name, at, byteAt(text, k));
        if (p == std::string_view::npos) {
            return std::nullopt;
        }
        end = p;
        at = p + 1;
    }
    // Backward pass: the shortest window that ends at E.
    size_t start = end;
    {
        size_t limit = end;  // inclusive upper bound for the next byte
        for (size_t k = m; k-- > 0;) {
            size_t p = limit;
            // The forward pass found the bytes in order up to end, so a match exists at or below
            // limit and p cannot drop below zero. For "ab" in "aab" this walk moves the start from
            // 0 to 1.
            while (!matches(byteAt(name, p), byteAt(text, k))) {
                --p;
            }
            start = p;
            if (k > 0) {
                limit = p - 1;
            }
        }
    }
    // Scoring pass from S.
    int32_t score = 0;
    int32_t run = 0;
    size_t prev = 0;
    for (size_t k = 0; k < m; ++k) {
        // Going forward again from start lands on the same end, because the first pass found the
        // earliest end possible; this search therefore cannot fail.
        const size_t p = k == 0 ? start : findForward(name, prev + 1, byteAt(text, k));
        const int32_t bonus = positionBonus(name, p);
        if (k == 0) {
            // The first byte's bonus counts twice, which favours matches that begin at a word
            // start.
            score += 16 + 2 * bonus;
            run = bonus;
        } else if (p == prev + 1) {
            // A byte directly after the previous match inherits the bonus its run began with and
            // gets at least 4. A word start inside the run raises the inherited value to 8 for the
            // bytes after it.
            score += 16 + std::max({bonus, run, 4});
            if (bonus == 8) {
                run = 8;
            }
        } else {
            // A gap costs 2 plus one point per skipped byte, so skipping three bytes takes off 5.
            score -= static_cast<int32_t>(p - prev - 1) + 2;
            score += 16 + bonus;
            run = bonus;
        }
        prev = p;
    }
    const size_t g = (name.size() >= 2 && name[0] == '.') ? 1 : 0;
    // The extra points need an unbroken window that starts at the first byte, or just behind a
    // leading dot. The text "note" earns the full cap on "note", at most 80 on "note.txt" and 30
    // on "notebook".
    if (end - start + 1 == m && start == g) {
        if (end + 1 == name.size()) {
            score += cap;
        } else if (end + 1 == stemEnd(name)) {
            score += std::min(cap, 80);
        } else {
            score += 30;
        }
    }
    return score + lengthPenalty(name.size());
}

// Gives a score when text is one edit away from the beginning of the word at start: two
// neighbouring bytes swapped, one replaced, one too many or one missing. The first byte must
// agree, as no edit is tried there.
Score typoAt(std::string_view name, size_t start, std::string_view text) {
    if (start > name.size()) {
        return std::nullopt;
    }
    const std::string_view s = name.substr(start);
    const size_t L = s.size();
    const size_t T = text.size();
    if (L == 0 || T == 0 || lower(byteAt(s, 0)) != byteAt(text, 0)) {
        return std::nullopt;
    }
    auto sAt = [&](size_t k) { return lower(byteAt(s, k)); };
    auto tAt = [&](size_t k) { return byteAt(text, k); };
    size_t i = 0;
    const size_t common = std::min(L, T);
    while (i < common && sAt(i) == tAt(i)) {
        ++i;
    }
    if (i == common) {
        if (T <= L) {
            return std::nullopt;  // the token is a prefix of the word: no typo
        }
        // The word ended before the text did, so the first difference lies just past the word;
        // tAt(i) is still valid because T > L.
        i = L;
    }
    // A difference that involves a digit is not treated as a typo, so "file2" does not match
    // "file1" here.
    if (isDigit(tAt(i)) || (i < L && isDigit(byteAt(s, i)))) {
        return std::nullopt;
    }
    // s[from..) agrees with t[tfrom..T) for the rest of t.
    auto agree = [&](size_t from, size_t tfrom) {
        if (tfrom >= T) {
            return true;
        }
        if (from + (T - tfrom) > L) {
            return false;
        }
        for (size_t k = 0; k < T - tfrom; ++k) {
            if (sAt(from + k) != tAt(tfrom + k)) {
                return false;
            }
        }
        return true;
    };
    size_t corrected = 0;
    // The text "recieve" on "receive" first differs at i = 3; the next two bytes are crossed and
    // the rest agrees, so corrected is 7.
    if (L >= T && i + 1 < T && i + 1 < L && sAt(i) == tAt(i + 1) && sAt(i + 1) == tAt(i) &&
        agree(i + 2, i + 2)) {
        corrected = T;
    } else if (i == L) {
        // With the word used up, only a single surplus byte at the end of the text can be
        // forgiven.
        if (T != i + 1) {
            return std::nullopt;
        }
        corrected = T - 1;
    } else if (L >= T && agree(i + 1, i + 1)) {
        corrected = T;
    } else if (L + 1 >= T && agree(i, i + 1)) {
        corrected = T - 1;
    } else if (L >= T + 1 && agree(i + 1, i)) {
        corrected = T + 1;
    } else {
        return std::nullopt;
    }
    if (corrected > kMaxTypoText || corrected == 0) {
        return std::nullopt;
    }
    char buffer[kMaxTypoText];
    // The corrected spelling is taken from the word itself, in lower case as fuzzyScoreCapped
    // expects. The text "documnt" lacks one byte of "document", so corrected is 8 and the buffer
    // holds the full word.
    for (size_t k = 0; k < corrected; ++k) {
        buffer[k] = static_cast<char>(sAt(k));
    }
    const Score fuzzy = fuzzyScoreCapped(name, std::string_view(buffer, corrected), 30);
    if (!fuzzy) {
        return std::nullopt;
    }
    // A corrected whole name gains 30 instead of 100 and then loses 60, which is 130 points less
    // than the exact spelling gets.
    return *fuzzy - 60;
}

// mask only decides which attempts are worth making for fuzzy texts of five bytes or more; the
// other modes and short texts ignore it.
Score tokenScore(std::string_view name, uint64_t mask, const Token& token) {
    const std::string_view text = token.text;
    const int32_t penalty = lengthPenalty(name.size());
    switch (token.mode) {
        case Mode::Substring: {
            if (text.size() > name.size()) {
                return std::nullopt;
            }
            for (size_t at = 0; at + text.size() <= name.size(); ++at) {
                if (equalsFolded(name, at, text)) {
                    return (at == 0 ? 70 : 40) + penalty;
                }
            }
            return std::nullopt;
        }
        case Mode::Prefix:
            if (text.size() <= name.size() && equalsFolded(name, 0, text)) {
                return 60 + penalty;
            }
            return std::nullopt;
        case Mode::Suffix:
            if (text.size() <= name.size() && equalsFolded(name, name.size() - text.size(), text)) {
                return 50 + penalty;
            }
            return std::nullopt;
        case Mode::Fuzzy:
            break;
    }
    if (text.size() < 5) {
        return fuzzyScoreCapped(name, text, 100);
    }
    Score fuzzy;
    // A byte class the name lacks makes a subsequence match impossible, so the scan is skipped.
    // The typo attempt below stays open, since the missing class may be the mistake.
    if ((token.bits & ~mask) == 0) {
        fuzzy = fuzzyScoreCapped(name, text, 100);
    }
    Score typo;
    if ((token.startBit & mask) != 0) {
        typo = typoAt(name, (name.size() >= 2 && name[0] == '.') ? 1 : 0, text);
        if ((mask & kSpaceBit) != 0) {
            // Later words are tried too, but only those that follow a space; the best typo score
            // wins.
            for (size_t p = 1; p < name.size(); ++p) {
                if (name[p - 1] != ' ') {
                    continue;
                }
                const Score later = typoAt(name, p, text);
                if (later && !(typo && *typo > *later)) {
                    typo = later;
                }
            }
        }
    }
    if (fuzzy && (!typo || *typo < *fuzzy)) {
        return fuzzy;
    }
    return typo;
}

// Positive tokens are judged independently, so two of them may match in different components of
// the path. A negated token that matches one component is enough to exclude the path.
DirMatch dirMatch(const Query& query, std::string_view path) {
    DirMatch result;
    forEachComponent(path, [&](std::string_view component) {
        size_t positive = 0;
        for (const Token& token : query.tokens) {
            if (token.negated) {
                if (tokenScore(component, kAllOnes, token)) {
                    result.excluded = true;
                }
                continue;
            }
            // The counter indexes the result arrays, so positive tokens beyond the limit are
            // ignored, while negated ones are still checked.
            if (positive >= kMaxPositiveTokens) {
                continue;
            }
            const Score s = tokenScore(component, kAllOnes, token);
            // A score counts only once matched is set, so even a negative first score is accepted.
            if (s && (!result.matched[positive] || *s > result.score[positive])) {
                result.matched[positive] = true;
                result.score[positive] = *s;
            }
            ++positive;
        }
        return true;
    });
    return result;
}

}  // namespace quarry
