// SPDX-License-Identifier: MIT
#include "diskcore/trash/TrashMover.h"

namespace diskcore {

// Turns a stat result into a value that later tells whether an entry is still the same file: of()
// keeps device and inode alone, full() adds type, size and both timestamps, and matches() checks
// either against a fresh stat.
FileContentState FileContentState::of(const struct stat& status) {
    FileContentState state;
    state.type = static_cast<uint32_t>(status.st_mode & S_IFMT);
    state.size = static_cast<int64_t>(status.st_size);
    state.modifiedSeconds = static_cast<int64_t>(status.st_mtim.tv_sec);
    state.modifiedNanoseconds = static_cast<int64_t>(status.st_mtim.tv_nsec);
    state.changedSeconds = static_cast<int64_t>(status.st_ctim.tv_sec);
    state.changedNanoseconds = static_cast<int64_t>(status.st_ctim.tv_nsec);
    return state;
}

FileIdentity FileIdentity::of(const struct stat& status) {
    return FileIdentity{static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino),
                        std::nullopt};
}

FileIdentity FileIdentity::full(const struct stat& status) {
    FileIdentity identity = of(status);
    identity.content = FileContentState::of(status);
    return identity;
}

bool FileIdentity::matches(const struct stat& status) const {
    if (device != static_cast<uint64_t>(status.st_dev) ||
        inode != static_cast<uint64_t>(status.st_ino)) {
        return false;
    }
    // Without recorded content, a file rewritten in place still matches; with it, the state taken
    // now must also equal the recorded one.
    return !content || *content == FileContentState::of(status);
}

}  // namespace diskcore
