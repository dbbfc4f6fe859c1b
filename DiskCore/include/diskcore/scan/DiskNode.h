// SPDX-License-Identifier: MIT
// One scanned item, in the compact form a scan holds millions of.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"

namespace diskcore {

// A Boolean that may be absent (absent is distinct from false).
enum class OptionalFlag : uint8_t { Absent, False, True };

inline std::optional<bool> toOptional(OptionalFlag flag) {
    if (flag == OptionalFlag::Absent) {
        return std::nullopt;
    }
    return flag == OptionalFlag::True;
}
inline OptionalFlag toFlag(std::optional<bool> value) {
    if (!value) {
        return OptionalFlag::Absent;
    }
    return *value ? OptionalFlag::True : OptionalFlag::False;
}

// One file, directory or symbolic link of a scan. The node's id is its index
// in ScanResult::nodes; every link between nodes is an id. `name` points into
// the owning scan's name arena and stays valid while any holder of that scan
// (or of a copy sharing its arena) lives. Children are a range of ids, read
// through ScanResult::children(): the scanner always numbers a directory's
// children consecutively; trees read from elsewhere may list them freely.
struct DiskNode {
    static constexpr int64_t kNoParent = -1;

    int64_t id = 0;
    int64_t parentId = kNoParent;
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
    std::string_view name;
    // First child id, or (when childrenIndirect) the offset of the children
    // in ScanResult::childList.
    int64_t childStart = 0;
    uint32_t childCount = 0;
    bool isDirectory = false;
    bool isSymlink = false;
    OptionalFlag isContentsUnreadable = OptionalFlag::Absent;
    OptionalFlag isScanIncomplete = OptionalFlag::Absent;
    bool childrenIndirect = false;

    std::optional<int64_t> parent() const {
        return parentId == kNoParent ? std::nullopt : std::optional<int64_t>(parentId);
    }
    bool hasParent() const { return parentId != kNoParent; }
    bool contentsUnreadable() const { return isContentsUnreadable == OptionalFlag::True; }
    bool scanIncomplete() const { return isScanIncomplete == OptionalFlag::True; }
};

// The owning form of one node: every field of the record with its own name
// and child list. Used for single-record JSON and for building trees.
struct DiskNodeRecord {
    int64_t id = 0;
    std::optional<int64_t> parent;
    bool isDirectory = false;
    bool isSymlink = false;
    std::optional<bool> isContentsUnreadable;
    std::optional<bool> isScanIncomplete;
    std::string name;
    int64_t logicalBytes = 0;
    int64_t allocatedBytes = 0;
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
    std::vector<int64_t> children;

    friend bool operator==(const DiskNodeRecord&, const DiskNodeRecord&) = default;
};

}  // namespace diskcore
