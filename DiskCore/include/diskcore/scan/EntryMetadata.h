// SPDX-License-Identifier: MIT
// One directory entry as a reader returns it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskcore/foundation/Date.h"

namespace diskcore {

struct EntryMetadata {
    std::string name;  // raw bytes, as the file system has them
    bool isDirectory = false;
    bool isSymlink = false;
    int64_t logicalBytes = 0;    // 0 for directories and symbolic links
    int64_t allocatedBytes = 0;  // 0 for directories and symbolic links
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
    uint32_t linkCount = 1;
    bool isMountPoint = false;
    // Identifier of a whole-file clone; Linux reports none, so always 0 there.
    uint64_t fullCloneID = 0;
    // Bytes allocated to this file alone; absent when the file system does
    // not tell.
    std::optional<int64_t> privateBytes;
    // The file may share blocks with another file.
    bool sharesStorage = false;
};

}  // namespace diskcore
