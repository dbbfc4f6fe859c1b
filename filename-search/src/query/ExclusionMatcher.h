// SPDX-License-Identifier: MIT
// The negated tokens of a query folded into one automaton.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "filename-search/query/Query.h"

namespace quarry {

// Answers whether any negated token of a query matches a name (substring,
// prefix or suffix, the name's ASCII capitals folded, as token scoring
// matches them) in one pass over the name, whatever the number of tokens:
// an Aho-Corasick automaton over the tokens' texts, as a full transition
// table over the bytes that occur in them. Its size is at most (text bytes
// + 1) x (distinct bytes + 1) entries. A fuzzy token, which the parser never
// negates, is matched on its own. Read-only once built; any number of
// threads may match.
class ExclusionMatcher {
public:
    explicit ExclusionMatcher(const std::vector<const Token*>& negated);

    bool empty() const { return m_states == 0 && m_fuzzy.empty(); }
    // True when one of the tokens matches `name`.
    bool excludes(std::string_view name) const;

private:
    static constexpr uint8_t kSubstringEnd = 1;  // a substring token ends here or at a suffix of it
    static constexpr uint8_t kSuffixEnd = 2;     // a suffix token ends here or at a suffix of it
    static constexpr uint8_t kPrefixEnd = 4;     // a prefix token is exactly this state's text

    uint32_t next(uint32_t state, uint8_t byte) const {
        return m_next[static_cast<size_t>(state) * m_classes + m_classOf[byte]];
    }
    void build(const std::vector<const Token*>& tokens);

    std::array<uint16_t, 256> m_classOf{};  // 0: a byte no token holds
    size_t m_classes = 1;
    size_t m_states = 0;                    // 0: no automaton
    std::vector<uint32_t> m_next;           // states x classes
    std::vector<uint8_t> m_flags;           // per state
    std::vector<uint32_t> m_depth;          // per state: length of its text
    std::vector<const Token*> m_fuzzy;
};

}  // namespace quarry
