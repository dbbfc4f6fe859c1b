// SPDX-License-Identifier: MIT
// The status of one file at one moment, as the duplicate search compares it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <functional>

#include "diskcore/foundation/Date.h"

namespace diskcore {

// Taken from lstat or fstat with the scan's own conversions (the
// modification time through Date::fromTimespec, st_dev widened as is), so a
// file that did not change since it was scanned gives exactly the values of
// its DiskNode. Equal only when all nine fields are equal (dates exactly).
struct FileState {
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    int64_t size = 0;
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
    bool isDirectory = false;
    bool isSymlink = false;
    bool isRegular = false;

    static FileState from(const struct stat& status) {
        FileState state;
        state.changedSeconds = static_cast<int64_t>(status.st_ctim.tv_sec);
        state.changedNanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec);
        state.size = static_cast<int64_t>(status.st_size);
        state.modified = Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
        state.device = static_cast<uint64_t>(status.st_dev);
        state.inode = static_cast<uint64_t>(status.st_ino);
        const mode_t type = status.st_mode & S_IFMT;
        state.isDirectory = type == S_IFDIR;
        state.isSymlink = type == S_IFLNK;
        state.isRegular = type == S_IFREG;
        return state;
    }

    friend bool operator==(const FileState&, const FileState&) = default;
};

// One physical file: another hard link to it has the same identity.
struct PhysicalFile {
    uint64_t device = 0;
    uint64_t inode = 0;

    friend bool operator==(const PhysicalFile&, const PhysicalFile&) = default;
};

// Combines `value` into `seed` (boost's mixing).
inline void hashCombine(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

}  // namespace diskcore

template <>
struct std::hash<diskcore::FileState> {
    size_t operator()(const diskcore::FileState& s) const noexcept {
        size_t seed = 0;
        diskcore::hashCombine(seed, std::hash<int64_t>{}(s.changedSeconds));
        diskcore::hashCombine(seed, std::hash<int64_t>{}(s.changedNanoseconds));
        diskcore::hashCombine(seed, std::hash<int64_t>{}(s.size));
        diskcore::hashCombine(seed, std::hash<double>{}(s.modified.secondsSinceReferenceDate));
        diskcore::hashCombine(seed, std::hash<uint64_t>{}(s.device));
        diskcore::hashCombine(seed, std::hash<uint64_t>{}(s.inode));
        diskcore::hashCombine(seed, (s.isDirectory ? 1U : 0U) | (s.isSymlink ? 2U : 0U) | (s.isRegular ? 4U : 0U));
        return seed;
    }
};

template <>
struct std::hash<diskcore::PhysicalFile> {
    size_t operator()(const diskcore::PhysicalFile& id) const noexcept {
        size_t seed = std::hash<uint64_t>{}(id.device);
        diskcore::hashCombine(seed, std::hash<uint64_t>{}(id.inode));
        return seed;
    }
};
