// SPDX-License-Identifier: MIT
// The searcher's per-name and per-directory results and their pools.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "filename-search/query/Query.h"

namespace quarry {

// The result of scoring one distinct name (12 bytes).
struct NameHit {
    enum Mark : uint8_t { kEligible = 1, kDotName = 2, kAppBundle = 4, kExcluded = 8 };

    // Scores of positive tokens 0-3, clamped to 16 bits and raised to 0.
    std::array<uint16_t, 4> scores{};
    // Saturating sum of the clamped scores of every matching positive token.
    int16_t total = 0;
    // Bit i: positive token i matched.
    uint8_t matched = 0;
    uint8_t marks = 0;

    bool is(Mark m) const { return (marks & m) != 0; }
};
static_assert(sizeof(NameHit) == 12);

// The result of one directory: the best scores of positive tokens 0-3 over
// the folder names from it up to "/", and the set of positive tokens those
// names matched; `covered` of -1 means a folder on the way is excluded.
struct DirMemo {
    std::array<int16_t, 4> scores{};
    int32_t covered = 0;
};
static_assert(sizeof(DirMemo) == 12);

// The part of a query that decides the name results.
struct NameKey {
    struct Term {
        std::string text;
        Mode mode;
        bool negated;
        friend bool operator==(const Term&, const Term&) = default;
    };
    std::vector<Term> terms;
    std::vector<std::string> exts;
    std::optional<std::string> namePattern;

    static NameKey of(const Query& query);
    friend bool operator==(const NameKey&, const NameKey&) = default;
    // True when this key's results are a subset of `cached`'s candidates:
    // same extensions and pattern, the same number of tokens (not zero), at
    // least one positive, and every token extending the cached one.
    bool narrows(const NameKey& cached) const;
};

// Fixed-size arrays kept for reuse between searches (process-wide).
template <typename T>
class ArrayPool {
public:
    explicit ArrayPool(size_t keep) : m_keep(keep) {}
    // The most recently given array, or nothing.
    std::optional<std::vector<T>> take() {
        std::lock_guard lock(m_mutex);
        if (m_items.empty()) {
            return std::nullopt;
        }
        auto item = std::move(m_items.back());
        m_items.pop_back();
        return item;
    }
    // Keeps `array` unless the pool is full (then it is freed).
    void give(std::vector<T>&& array) {
        std::vector<T> dropped;
        std::lock_guard lock(m_mutex);
        if (m_items.size() < m_keep) {
            m_items.push_back(std::move(array));
        } else {
            dropped = std::move(array);
        }
    }
    size_t size() const {
        std::lock_guard lock(m_mutex);
        return m_items.size();
    }

private:
    mutable std::mutex m_mutex;
    size_t m_keep;
    std::vector<std::vector<T>> m_items;
};

ArrayPool<NameHit>& densePool();
ArrayPool<DirMemo>& memoPool();

// The name results of one search: a presence bit per name and the hits,
// sparse (sorted pairs) when there are at most 65,536, else dense.
class NameTable {
public:
    static constexpr size_t kSparseLimit = 65536;

    NameTable() = default;
    NameTable(NameTable&&) = default;
    NameTable& operator=(NameTable&&) = default;
    ~NameTable();

    bool has(uint32_t name) const { return (present[name / 64] >> (name % 64)) & 1; }
    // The hit of `name`, nullptr when it has none.
    const NameHit* find(uint32_t name) const;
    // Moves the hits of `dense` into `sparse` and gives the array back.
    void makeSparse();

    std::vector<uint64_t> present;
    std::vector<std::pair<uint32_t, NameHit>> sparse;
    std::vector<NameHit> dense;
    bool hasDense = false;
    size_t hitCount = 0;
};

// Shared name results of one search, held by the name cache.
struct Scored {
    NameKey key;
    NameTable names;
    uint64_t totalEntries = 0;

    // Directory results, computed at most once, on first need.
    mutable std::once_flag dirsOnce;
    mutable std::vector<DirMemo> dirs;
    mutable bool dirsComputed = false;

    Scored() = default;
    Scored(const Scored&) = delete;
    Scored& operator=(const Scored&) = delete;
    ~Scored();
};

}  // namespace quarry
