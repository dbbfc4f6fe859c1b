// SPDX-License-Identifier: MIT
#include "diskcore/trash/PermanentDeletion.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "TreeEmptier.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "io/FolderWithoutLinks.h"

namespace diskcore::PermanentDeletion {

namespace {

[[noreturn]] void fail(std::string message) {
    throw EngineError(std::string(kDomain), 1, std::move(message));
}

[[noreturn]] void failPosix(int error, const std::string& path) {
    throw EngineError::posix(error, path);
}

// Gives the text after the last slash, so "/a/b" yields "b"; a path with no slash comes back
// whole.
std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Whether the folder open as `fd` is the root of a mount (a bind mount of
// its own device included).
bool isMountRoot(int fd) {
    struct statx status {};
    // The empty path with AT_EMPTY_PATH queries the descriptor itself. The mask tells whether the
    // attribute is reported at all, so false covers a failed call and an unreported attribute as
    // well as an ordinary folder.
    return ::statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW, STATX_TYPE, &status) == 0 &&
           (status.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0 &&
           (status.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

// Empties and removes the folder `name` open as `folder` in `parent`. A
// failure once something went becomes the answer's keptPart; before that it
// is thrown.
Removal removeFolder(int parent, const std::string& name, int folder, const std::string& shownPath,
                     const CancellationToken& cancel) {
    TreeEmptier emptier(cancel);
    Removal removal;
    try {
        emptier.empty(folder, shownPath, kChanged);
        // Checked before the unlinkat below, because a folder that still holds a mount can't be
        // removed and the bare errno would not say which volume is in the way.
        if (emptier.otherVolume()) {
            fail(otherVolumeMessage(lastComponent(shownPath), *emptier.otherVolume()));
        }
        if (::unlinkat(parent, name.c_str(), AT_REMOVEDIR) != 0) {
            failPosix(errno, shownPath);
        }
    } catch (const std::exception& error) {
        // With nothing removed the disk is unchanged, so the caller gets the exception; otherwise
        // the count must survive, and the error text travels with it in the result.
        if (emptier.removed() == 0) {
            throw;
        }
        removal.removed = emptier.removed();
        removal.keptPart = error.what();
        return removal;
    }
    // The extra one is the folder itself: 4 entries removed inside give 5.
    removal.removed = emptier.removed() + 1;
    return removal;
}

}  // namespace

std::string otherVolumeMessage(std::string_view name, std::string_view path) {
    return std::string(name) + " holds another volume at " + std::string(path) + ", so that part was kept.";
}

Removal remove(const std::string& path, const std::optional<FileIdentity>& expected, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    std::string clean = path;
    // "/a/b//" becomes "/a/b". The size test keeps "/" from becoming empty; it is then refused
    // below, since no name follows its slash.
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    size_t slash = clean.rfind('/');
    if (clean.empty() || clean[0] != '/' || slash == std::string::npos || slash + 1 >= clean.size()) {
        failPosix(EINVAL, path);
    }
    // For "/a" the slash is at 0 and substr would give an empty parent, so the root is named
    // explicitly.
    const std::string parentPath = slash == 0 ? "/" : clean.substr(0, slash);
    const std::string name = clean.substr(slash + 1);
    if (name == "." || name == "..") {
        failPosix(EINVAL, path);
    }
    UniqueFd parent = openFolderWithoutLinks(parentPath);
    if (!parent) {
        failPosix(errno, parentPath);
    }
    struct stat status {};
    // Links are not followed, so a symbolic link is judged and unlinked as itself, leaving its
    // target alone.
    if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        failPosix(errno, clean);
    }
    if (expected && !expected->matches(status)) {
        fail(std::string(kChanged));
    }
    if (!S_ISDIR(status.st_mode)) {
        if (::unlinkat(parent.get(), name.c_str(), 0) != 0) {
            failPosix(errno, clean);
        }
        return Removal{1, std::nullopt};
    }
    UniqueFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        failPosix(errno, clean);
    }
    struct stat opened {};
    if (::fstat(folder.get(), &opened) != 0) {
        failPosix(errno, clean);
    }
    // The name may have been pointed at another folder between fstatat and openat. Matching device
    // and inode ties the open descriptor to the entry checked against the expected identity,
    // before anything inside is deleted.
    if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
        fail(std::string(kChanged));
    }
    if (isMountRoot(folder.get())) {
        // Removing a mount point frees nothing and would empty the volume.
        fail(otherVolumeMessage(name, clean));
    }
    return removeFolder(parent.get(), name, folder.get(), clean, cancel);
}

}  // namespace diskcore::PermanentDeletion
