// SPDX-License-Identifier: MIT
// The one operation every removal goes through: move an item to the Trash.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace diskcore {

// The state of an item's content as a check recorded it: type, size and both
// times to the nanosecond. Any write, truncation, replacement by rename or
// change of attributes changes one of them.
struct FileContentState {
    uint32_t type = 0;  // st_mode & S_IFMT
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    static FileContentState of(const struct stat& status);
    friend bool operator==(const FileContentState&, const FileContentState&) = default;
};

// The identity of a file system item as a check recorded it: device and
// inode, and, for a full identity, its content state as well.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    std::optional<FileContentState> content;

    // Device and inode only.
    static FileIdentity of(const struct stat& status);
    // Device, inode and content state.
    static FileIdentity full(const struct stat& status);

    // Whether `status` is the same item: device and inode, and the content
    // state when this identity holds one.
    bool matches(const struct stat& status) const;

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
    // Trash. With `expected`, the item must still match it (device and
    // inode; with a full identity also type, size and both times) or nothing
    // is moved. A full identity also asks that no folder on the way to the
    // item be a symbolic link, and that after the move the item still have
    // its device, inode, size and modification time (a rename changes the
    // change time) and its folder still be reached without links, or it is
    // moved back. Throws EngineError on any failure.
    virtual std::string moveToTrash(const std::string& path,
                                    std::optional<FileIdentity> expected = std::nullopt) = 0;

    // Announces items the caller means to move soon, so that an
    // implementation may do ahead, in one step for all of them, the work that
    // does not touch the items. Nothing moves and nothing is checked here:
    // every moveToTrash still checks its item. Never throws; an item that
    // could not be prepared moves as usual. The default does nothing.
    virtual void prepare(const std::vector<std::string>& paths) { (void)paths; }

    // Undoes the preparations no move used and makes the moves made since
    // the first prepare durable. Never throws. The default does nothing.
    virtual void release() {}

    // Removes the Trash's own records of items that never moved: a move
    // interrupted (the process killed) between writing an item's record and
    // moving the item leaves the record, while the item stays where it was.
    // Only records more than ten minutes old count, so a move under way
    // elsewhere is never touched; items are never touched. Never throws. The
    // default does nothing.
    virtual void dropOrphanRecords() {}
};

}  // namespace diskcore
