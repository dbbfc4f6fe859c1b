// SPDX-License-Identifier: MIT
// Which folders count as a user's Trash on a mount: one rule for the mover
// that writes into them and the inventory that measures them.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace diskcore::trashchecks {

// A folder only `uid` may change: a directory owned by `uid` that neither
// its group nor others may write. "$topdir/.Trash-$uid", "$topdir/.Trash/$uid"
// and their files/ and info/ must be such folders (opened without following
// links).
inline bool isPrivateFolder(const struct stat& status, uid_t uid) {
    return S_ISDIR(status.st_mode) && status.st_uid == uid && (status.st_mode & 022) == 0;
}

// The administrator's shared "$topdir/.Trash": it counts only as a real
// directory (opened without following links) with the sticky bit, so that no
// user can touch another's folder inside it.
inline bool isSharedTrashFolder(const struct stat& status) {
    return S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0;
}

}  // namespace diskcore::trashchecks
