// SPDX-License-Identifier: MIT
// Deleting an item for good, for the few kinds of folder the owner chose to
// remove without the Trash (project dependencies and package caches).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore::PermanentDeletion {

inline constexpr std::string_view kDomain = "Cleanup";
inline constexpr std::string_view kChanged = "The item changed before it could be deleted, so it was kept.";

// "<name> holds another volume at <path>, so that part was kept.": the walk
// met a folder on another mount and did not enter it.
std::string otherVolumeMessage(std::string_view name, std::string_view path);

// What a deletion did.
struct Removal {
    // Entries removed, the item itself included when it went.
    int64_t removed = 0;
    // Set when the deletion stopped part-way: why the rest of the item is
    // still there (a sentence as an EngineError gives it).
    std::optional<std::string> keptPart;

    bool complete() const { return !keptPart; }
};

// Deletes the item at the absolute `path` and everything inside it.
//
// The folder that holds the item is opened one component at a time with
// O_NOFOLLOW, so no symbolic link on the way is followed; the item itself is
// checked with fstatat(AT_SYMLINK_NOFOLLOW) on that descriptor and must match
// `expected` (device and inode, and with a full identity its type, size and
// times) or nothing is deleted (EngineError kChanged). An item that is itself
// the root of a mount is never entered (otherVolumeMessage). A folder is
// then emptied through descriptors only (TreeEmptier: a work list of its
// own, however deep the tree, and a bounded number of open descriptors):
// each sub-folder is opened with openat (O_NOFOLLOW | O_DIRECTORY) relative
// to its parent and must still be the entry the walk saw; entries are
// removed with unlinkat relative to their folder's descriptor. A symbolic
// link is removed itself, never followed. A sub-folder on another device or
// at the root of a mount (a bind mount of the same device too) is never
// entered: it and the folders above it stay.
//
// Returns the Removal: complete, or, when something was removed before the
// deletion stopped (a mount point inside, an entry that could not be
// removed, a folder that changed, cancellation), partial with the reason.
// Throws when nothing was removed: EngineError of domain "Cleanup" code 1
// (kChanged, another volume) or POSIX errors naming the path of the entry
// that could not be opened or removed; CancelledError when `cancel` is set
// before anything went (polled before each folder). No state: any thread.
Removal remove(const std::string& path, const std::optional<FileIdentity>& expected,
               const CancellationToken& cancel = {});

}  // namespace diskcore::PermanentDeletion
