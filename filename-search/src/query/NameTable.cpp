// SPDX-License-Identifier: MIT
#include "query/NameTable.h"

#include <algorithm>
#include <re2/re2.h>

#include <bit>

namespace quarry {

namespace {

// Keys, stores and recycles the name results of a search. NameKey::of copies out of a query what
// decides those results, and narrows tells, term by term through tokenNarrows, when a new key can
// start from the hits of a cached one. NameTable turns an array indexed by name number into sorted
// pairs, and the destructors hand large arrays back to process-wide pools for later searches.
bool tokenNarrows(const NameKey::Term& now, const NameKey::Term& before) {
    if (now.mode != before.mode || now.negated != before.negated) {
        return false;
    }
    if (now.negated) {
        // A longer negated term excludes fewer names, so names the cached search dropped could
        // come back; only equal text is accepted.
        return now.text == before.text;
    }
    if (now.text.size() < before.text.size()) {
        return false;
    }
    switch (now.mode) {
        case Mode::Suffix:
            return now.text.ends_with(before.text);
        case Mode::Fuzzy:
            // Query::pushToken sets tailBits and startBit from 5 bytes on, so both texts must lie
            // on the same side: "repo" to "repor" does not narrow, "repor" to "report" does.
            return now.text.starts_with(before.text) &&
                   ((now.text.size() < 5) == (before.text.size() < 5));
        case Mode::Substring:
        case Mode::Prefix:
            return now.text.starts_with(before.text);
    }
    return false;
}

}  // namespace

ArrayPool<NameHit>& densePool() {
    static ArrayPool<NameHit> pool(2);
    return pool;
}

ArrayPool<DirMemo>& memoPool() {
    static ArrayPool<DirMemo> pool(1);
    return pool;
}

NameKey NameKey::of(const Query& query) {
    NameKey key;
    key.terms.reserve(query.tokens.size());
    for (const Token& t : query.tokens) {
        key.terms.push_back({t.text, t.mode, t.negated});
    }
    key.exts = query.exts;
    if (query.nameRe) {
        key.namePattern = query.nameRe->pattern();
    }
    return key;
}

bool NameKey::narrows(const NameKey& cached) const {
    if (exts != cached.exts || namePattern != cached.namePattern) {
        return false;
    }
    if (terms.empty() || terms.size() != cached.terms.size()) {
        return false;
    }
    if (std::none_of(terms.begin(), terms.end(), [](const Term& t) { return !t.negated; })) {
        return false;
    }
    for (size_t i = 0; i < terms.size(); ++i) {
        if (!tokenNarrows(terms[i], cached.terms[i])) {
            return false;
        }
    }
    return true;
}

NameTable::~NameTable() {
    if (hasDense) {
        densePool().give(std::move(dense));
    }
}

const NameHit* NameTable::find(uint32_t name) const {
    if (!has(name)) {
        return nullptr;
    }
    if (hasDense) {
        return &dense[name];
    }
    // The presence bit is set, so a pair for this name must exist and the result is used without a
    // check against end(). `present` and `sparse` must therefore agree.
    auto it = std::lower_bound(sparse.begin(), sparse.end(), name,
                               [](const auto& pair, uint32_t n) { return pair.first < n; });
    return &it->second;
}

void NameTable::makeSparse() {
    sparse.clear();
    sparse.reserve(hitCount);
    // Taking the lowest set bit first yields ascending name numbers, the order that the binary
    // search in find needs. Bit 3 of word 2 is name 2 * 64 + 3 = 131.
    for (size_t w = 0; w < present.size(); ++w) {
        uint64_t bits = present[w];
        while (bits) {
            const uint32_t name = static_cast<uint32_t>(w * 64 + std::countr_zero(bits));
            sparse.emplace_back(name, dense[name]);
            bits &= bits - 1;
        }
    }
    if (hasDense) {
        hasDense = false;
        densePool().give(std::move(dense));
        dense = {};
    }
}

Scored::~Scored() {
    if (dirsComputed) {
        memoPool().give(std::move(dirs));
    }
}

}  // namespace quarry
