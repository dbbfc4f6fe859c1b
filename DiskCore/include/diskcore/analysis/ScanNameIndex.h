// SPDX-License-Identifier: MIT
// Every node's name, lower-cased once and reduced to what the storage rules test.
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// What the storage rules need to know of one node's lower-cased name: which
// rule name it is (`name`, 0 for none), which rule text its extension is
// (`extension`: the text after the last dot, 0 for none) and a few suffix and
// prefix facts. The ids belong to the engine's rule vocabulary.
struct NameInfo {
    enum Flag : uint8_t {
        kEndsWithJsonl = 1u << 0,         // ends with ".jsonl"
        kStartsWithCmakeBuild = 1u << 1,  // starts with "cmake-build-"
        kStartsWithCacheSeparator = 1u << 2,  // starts with "cache-" or "cache_"
        kEndsWithProjectBundle = 1u << 3,  // ends with ".xcodeproj" or ".uproject"
        // The name's only dot is its first character (".dmg"): by the path
        // extension rule such a name has no extension, although `extension`
        // holds the text after that dot.
        kDotIsLeading = 1u << 4,
    };

    uint16_t name = 0;
    uint16_t extension = 0;
    uint8_t flags = 0;

    bool has(Flag flag) const { return (flags & flag) != 0; }
    // The extension by the path extension rule (0 for a leading-dot name).
    uint16_t pathExtension() const { return has(kDotIsLeading) ? 0 : extension; }
};

// The NameInfo of every node of one scan, indexed by node id. Building it
// lower-cases each name exactly once (Unicode lower-case mapping for UTF-8
// names, ASCII letters only for raw non-UTF-8 bytes), so the classification,
// the developer report and the storage map index can share one pass.
// Immutable after construction; reading is safe from any thread.
class ScanNameIndex {
public:
    ScanNameIndex() = default;
    // Builds the index of `scan`. Calls `check` before nodes 0, 256, 512, ...
    // and lets what it throws propagate (no index results). Runs on the
    // calling thread; the scan must outlive nothing (no view is kept).
    explicit ScanNameIndex(const ScanResult& scan, const CancellationCheck& check = {});

    // The number of nodes covered.
    size_t size() const { return m_infos.size(); }
    // The NameInfo of node `id`; `id` must be below size().
    const NameInfo& operator[](size_t id) const { return m_infos[id]; }
    const NameInfo* data() const { return m_infos.data(); }

    // The NameInfo of one name (lower-cased here).
    static NameInfo describe(std::string_view name);

private:
    std::vector<NameInfo> m_infos;
};

}  // namespace diskcore
