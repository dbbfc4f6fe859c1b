// SPDX-License-Identifier: MIT
// The one operation every removal goes through: move an item to the Trash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace diskcore {

// The identity of a file system item as a check recorded it.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Moves one item to the Trash. Implementations never delete and never copy:
// when the item cannot be moved, they throw and the item stays where it was.
// Callers inject a fake in tests. Implementations state their own threading
// rule; FreedesktopTrash may be used from any thread.
class TrashMover {
public:
    virtual ~TrashMover() = default;

    // Moves the item at the absolute `path` (a final symbolic link is moved
    // itself, never followed) to the Trash and returns its path inside the
    // Trash. With `expected`, the item must still have that device and inode
    // or nothing is moved. Throws EngineError on any failure.
    virtual std::string moveToTrash(const std::string& path,
                                    std::optional<FileIdentity> expected = std::nullopt) = 0;
};

}  // namespace diskcore
