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
// met a folder on another device and did not enter it.
std::string otherVolumeMessage(std::string_view name, std::string_view path);

// Deletes the item at the absolute `path` and everything inside it, and
// returns the number of entries removed (the item included).
//
// The folder that holds the item is opened one component at a time with
// O_NOFOLLOW, so no symbolic link on the way is followed; the item itself is
// checked with fstatat(AT_SYMLINK_NOFOLLOW) on that descriptor and must match
// `expected` (device and inode, and with a full identity its type, size and
// times) or nothing is deleted (EngineError kChanged). A folder is then
// walked through descriptors only: each sub-folder is opened with openat
// (O_NOFOLLOW | O_DIRECTORY) relative to its parent and must still be the
// entry that fstatat reported; entries are removed with unlinkat relative to
// their folder's descriptor. A symbolic link is removed itself, never
// followed. A sub-folder on another device than the item (a mount point) is
// never entered: it and the folders above it stay, and the call ends with
// otherVolumeMessage after finishing everything else.
//
// Errors: EngineError of domain "Cleanup" code 1 (kChanged, another volume),
// or POSIX errors naming the path of the entry that could not be opened or
// removed; what was deleted before a failure stays deleted. CancelledError
// when `cancel` is set, polled before each folder. No state: any thread.
int64_t remove(const std::string& path, const std::optional<FileIdentity>& expected,
               const CancellationToken& cancel = {});

}  // namespace diskcore::PermanentDeletion
