// SPDX-License-Identifier: MIT
#include "query/ExclusionMatcher.h"

#include <deque>

#include "filename-search/query/Scoring.h"

namespace quarry {

namespace {

constexpr uint32_t kNoState = 0xFFFFFFFFu;

}  // namespace

ExclusionMatcher::ExclusionMatcher(const std::vector<const Token*>& negated) {
    std::vector<const Token*> automaton;
    for (const Token* token : negated) {
        if (token->mode == Mode::Fuzzy) {
            m_fuzzy.push_back(token);
        } else if (!token->text.empty()) {
            automaton.push_back(token);
        }
    }
    if (!automaton.empty()) {
        build(automaton);
    }
}

void ExclusionMatcher::build(const std::vector<const Token*>& tokens) {
    // Byte classes: each byte of a token text (already lowered) gets one;
    // an ASCII capital shares the class of its small letter.
    for (const Token* token : tokens) {
        for (char c : token->text) {
            auto byte = static_cast<uint8_t>(c);
            if (m_classOf[byte] == 0) {
                m_classOf[byte] = static_cast<uint16_t>(m_classes++);
            }
        }
    }
    for (int c = 'A'; c <= 'Z'; ++c) {
        m_classOf[c] = m_classOf[c + 32];
    }
    // The trie; missing edges are kNoState until the links fill them.
    m_next.assign(m_classes, kNoState);
    m_flags.assign(1, 0);
    m_depth.assign(1, 0);
    m_states = 1;
    for (const Token* token : tokens) {
        uint32_t state = 0;
        for (char c : token->text) {
            const size_t edge = static_cast<size_t>(state) * m_classes + m_classOf[static_cast<uint8_t>(c)];
            if (m_next[edge] == kNoState) {
                m_next[edge] = static_cast<uint32_t>(m_states++);
                m_next.resize(m_states * m_classes, kNoState);
                m_flags.push_back(0);
                m_depth.push_back(m_depth[state] + 1);
            }
            state = m_next[edge];
        }
        m_flags[state] |= token->mode == Mode::Substring ? kSubstringEnd
                          : token->mode == Mode::Suffix  ? kSuffixEnd
                                                         : kPrefixEnd;
    }
    // Breadth first: each state's failure state is final before its
    // children are reached, so missing edges become the failure state's
    // edges and the end flags are inherited from it (never kPrefixEnd,
    // which holds only for the state's own whole text).
    std::vector<uint32_t> failure(m_states, 0);
    std::deque<uint32_t> queue;
    for (size_t c = 0; c < m_classes; ++c) {
        uint32_t& target = m_next[c];
        if (target == kNoState) {
            target = 0;
        } else {
            failure[target] = 0;
            queue.push_back(target);
        }
    }
    while (!queue.empty()) {
        const uint32_t state = queue.front();
        queue.pop_front();
        m_flags[state] |= m_flags[failure[state]] & (kSubstringEnd | kSuffixEnd);
        for (size_t c = 0; c < m_classes; ++c) {
            uint32_t& target = m_next[static_cast<size_t>(state) * m_classes + c];
            const uint32_t viaFailure = m_next[static_cast<size_t>(failure[state]) * m_classes + c];
            if (target == kNoState) {
                target = viaFailure;
            } else {
                failure[target] = viaFailure;
                queue.push_back(target);
            }
        }
    }
}

bool ExclusionMatcher::excludes(std::string_view name) const {
    if (m_states != 0) {
        uint32_t state = 0;
        for (size_t i = 0; i < name.size(); ++i) {
            state = next(state, static_cast<uint8_t>(name[i]));
            const uint8_t flags = m_flags[state];
            if ((flags & kSubstringEnd) != 0 || ((flags & kPrefixEnd) != 0 && m_depth[state] == i + 1)) {
                return true;
            }
        }
        if ((m_flags[state] & kSuffixEnd) != 0) {
            return true;
        }
    }
    for (const Token* token : m_fuzzy) {
        if (tokenScore(name, kAllOnes, *token)) {
            return true;
        }
    }
    return false;
}

}  // namespace quarry
