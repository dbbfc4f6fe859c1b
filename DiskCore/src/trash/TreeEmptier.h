// SPDX-License-Identifier: MIT
// Removes everything inside a folder through descriptors, however deep the
// tree: the walk keeps its own list of folders instead of recursing, and
// holds a bounded number of descriptors open.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

class TreeEmptier {
public:
    // Descriptors of the deepest folders the walk keeps open at once; a
    // folder above them is opened again from below (its "..") when the walk
    // returns to it, and must still be the folder it saw.
    static constexpr size_t kOpenFolders = 16;

    explicit TreeEmptier(const CancellationToken& cancel) : m_cancel(cancel) {}

    // Empties the folder open as `folder` (shown as `shownPath`) and leaves
    // the folder itself. Every sub-folder is checked before it is entered:
    // one on another device or at the root of a mount (a bind mount of the
    // same device included, by STATX_ATTR_MOUNT_ROOT and the mount id) is
    // never entered and stays with the folders above it; otherVolume() names
    // the first one. Each sub-folder is opened with openat(O_NOFOLLOW |
    // O_DIRECTORY) relative to its parent and must be the entry the walk saw
    // (device and inode); symbolic links are removed, never followed.
    //
    // Throws EngineError (POSIX errors naming the entry, or "<path>: " +
    // `changedSentence` when a folder is no longer the one seen) or
    // CancelledError, polled before each folder. What was removed before a
    // throw stays removed and is counted by removed(). `folder` stays the
    // caller's. One call per object; the calling thread only.
    void empty(int folder, const std::string& shownPath, std::string_view changedSentence);

    // Entries removed so far.
    int64_t removed() const { return m_removed; }
    // The first mount point met inside the folder, if any.
    const std::optional<std::string>& otherVolume() const { return m_otherVolume; }

private:
    const CancellationToken& m_cancel;
    int64_t m_removed = 0;
    std::optional<std::string> m_otherVolume;
};

}  // namespace diskcore
