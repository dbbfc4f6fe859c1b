// SPDX-License-Identifier: MIT
#include "diskcore/trash/PermanentDeletion.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "FolderWithoutLinks.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"

namespace diskcore::PermanentDeletion {

namespace {

[[noreturn]] void fail(std::string message) {
    throw EngineError(std::string(kDomain), 1, std::move(message));
}

[[noreturn]] void failPosix(int error, const std::string& path) {
    throw EngineError::posix(error, path);
}

struct Walk {
    dev_t device = 0;
    const CancellationToken& cancel;
    int64_t removed = 0;
    std::optional<std::string> otherVolume;  // the first mount point met
};

// Empties the folder open as `folder` (shown as `shownPath`); leaves the
// folder itself. Returns whether a mount point below it kept part of it.
bool emptyFolder(Walk& walk, int folder, const std::string& shownPath) {
    bool heldOtherVolume = false;
    walk.cancel.throwIfCancelled();
    int listing = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (listing < 0) {
        failPosix(errno, shownPath);
    }
    DIR* dir = ::fdopendir(listing);
    if (!dir) {
        int error = errno;
        ::close(listing);
        failPosix(error, shownPath);
    }
    // Names first, removal after: unlinking while readdir runs may skip
    // entries on some file systems.
    std::vector<std::string> names;
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
            names.emplace_back(name);
        }
        errno = 0;
    }
    int readError = errno;
    ::closedir(dir);
    if (readError != 0) {
        failPosix(readError, shownPath);
    }
    for (const auto& name : names) {
        const std::string childPath = shownPath + "/" + name;
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone meanwhile
            }
            failPosix(errno, childPath);
        }
        if (S_ISDIR(status.st_mode)) {
            if (status.st_dev != walk.device) {
                if (!walk.otherVolume) {
                    walk.otherVolume = childPath;
                }
                heldOtherVolume = true;
                continue;
            }
            UniqueFd child(::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child) {
                failPosix(errno, childPath);
            }
            struct stat opened {};
            if (::fstat(child.get(), &opened) != 0) {
                failPosix(errno, childPath);
            }
            if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
                fail(childPath + ": " + std::string(kChanged));
            }
            if (emptyFolder(walk, child.get(), childPath)) {
                heldOtherVolume = true;
                continue;  // the mount point below keeps this folder
            }
            if (::unlinkat(folder, name.c_str(), AT_REMOVEDIR) != 0) {
                failPosix(errno, childPath);
            }
        } else if (::unlinkat(folder, name.c_str(), 0) != 0) {
            if (errno == ENOENT) {
                continue;
            }
            failPosix(errno, childPath);
        }
        ++walk.removed;
    }
    return heldOtherVolume;
}

std::string lastComponent(const std::string& path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string otherVolumeMessage(std::string_view name, std::string_view path) {
    return std::string(name) + " holds another volume at " + std::string(path) + ", so that part was kept.";
}

int64_t remove(const std::string& path, const std::optional<FileIdentity>& expected,
               const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    std::string clean = path;
    while (clean.size() > 1 && clean.back() == '/') {
        clean.pop_back();
    }
    size_t slash = clean.rfind('/');
    if (clean.empty() || clean[0] != '/' || slash == std::string::npos || slash + 1 >= clean.size()) {
        failPosix(EINVAL, path);
    }
    const std::string parentPath = slash == 0 ? "/" : clean.substr(0, slash);
    const std::string name = clean.substr(slash + 1);
    if (name == "." || name == "..") {
        failPosix(EINVAL, path);
    }
    UniqueFd parent = openFolderWithoutLinks(FileLayer::system(), parentPath);
    if (!parent) {
        failPosix(errno, parentPath);
    }
    struct stat status {};
    if (::fstatat(parent.get(), name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        failPosix(errno, clean);
    }
    if (expected && !expected->matches(status)) {
        fail(std::string(kChanged));
    }
    Walk walk{status.st_dev, cancel};
    if (S_ISDIR(status.st_mode)) {
        UniqueFd folder(::openat(parent.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!folder) {
            failPosix(errno, clean);
        }
        struct stat opened {};
        if (::fstat(folder.get(), &opened) != 0) {
            failPosix(errno, clean);
        }
        if (opened.st_dev != status.st_dev || opened.st_ino != status.st_ino) {
            fail(std::string(kChanged));
        }
        emptyFolder(walk, folder.get(), clean);
        if (walk.otherVolume) {
            fail(otherVolumeMessage(lastComponent(clean), *walk.otherVolume));
        }
        if (::unlinkat(parent.get(), name.c_str(), AT_REMOVEDIR) != 0) {
            failPosix(errno, clean);
        }
    } else if (::unlinkat(parent.get(), name.c_str(), 0) != 0) {
        failPosix(errno, clean);
    }
    return walk.removed + 1;
}

}  // namespace diskcore::PermanentDeletion
