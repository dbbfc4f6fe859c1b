// SPDX-License-Identifier: MIT
// The process-wide memory of verified full-content digests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include "diskcore/duplicates/FileState.h"

namespace diskcore {

// The 32 bytes of a SHA-256 digest.
using Digest = std::array<uint8_t, 32>;

// A digest's first eight bytes as its hash: SHA-256 bytes are already evenly
// spread, so mixing them again buys nothing.
struct DigestHash {
    size_t operator()(const Digest& digest) const noexcept {
        uint64_t value = 0;
        std::memcpy(&value, digest.data(), sizeof value);
        return static_cast<size_t>(value);
    }
};

// A file's path and its whole status: a file whose status changed in any way
// (size, either time to the nanosecond, device, inode, type), or that now
// lives at another path, is another key.
struct DigestCacheKey {
    std::string path;
    FileState state;

    friend bool operator==(const DigestCacheKey&, const DigestCacheKey&) = default;
};

struct DigestCacheKeyHash {
    size_t operator()(const DigestCacheKey& key) const noexcept {
        size_t seed = std::hash<std::string>{}(key.path);
        hashCombine(seed, std::hash<FileState>{}(key.state));
        return seed;
    }
};

// Lives in memory only and is never written anywhere. Every access is
// serialised by its own mutex, which is held only for the lookup or the
// store, never while a file is read. At most kCapacity entries: a store into
// a full cache empties it first (no per-entry eviction order). Any thread.
class DigestCache {
public:
    static constexpr size_t kCapacity = 8192;

    // The one instance of the process, created empty on first use and kept
    // until the process ends.
    static DigestCache& shared();

    std::optional<Digest> lookup(const DigestCacheKey& key) const;
    void put(const DigestCacheKey& key, const Digest& digest);
    size_t size() const;
    void clear();

private:
    mutable std::mutex m_mutex;
    std::unordered_map<DigestCacheKey, Digest, DigestCacheKeyHash> m_values;
};

}  // namespace diskcore
