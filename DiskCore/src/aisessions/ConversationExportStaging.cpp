// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ConversationExportStaging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

#include "diskcore/aisessions/ArchivePublisher.h"
#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "trash/TreeEmptier.h"

namespace diskcore {

namespace {

// kPrefix followed by a UUID in its canonical upper-case form.
bool isStagingName(std::string_view name) {
    constexpr std::string_view prefix = ConversationExportStaging::kPrefix;
    if (!name.starts_with(prefix) || name.size() != prefix.size() + 36) {
        return false;
    }
    name.remove_prefix(prefix.size());
    for (size_t i = 0; i < name.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = name[i];
        if (dash ? c != '-' : !((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string> entryNames(int folder) {
    std::vector<std::string> names;
    int copy = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = copy >= 0 ? ::fdopendir(copy) : nullptr;
    if (!dir) {
        if (copy >= 0) {
            ::close(copy);
        }
        return names;
    }
    while (dirent* entry = ::readdir(dir)) {
        names.emplace_back(entry->d_name);
    }
    ::closedir(dir);
    return names;
}

// The name of the empty file an export leaves in the staging folder it
// made: kMarkPrefix, the folder's device and its inode.
std::string markName(const struct stat& folder) {
    return std::string(ConversationExportStaging::kMarkPrefix) + std::to_string(folder.st_dev) + "-" +
           std::to_string(folder.st_ino);
}

// Whether the folder open as `folder` (status `opened`) holds the mark an
// export made in it: only this user can write in a 0700 folder of theirs,
// and no other folder's mark names this folder's device and inode.
bool isMarked(int folder, const struct stat& opened) {
    struct stat mark {};
    return ::fstatat(folder, markName(opened).c_str(), &mark, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(mark.st_mode) &&
           mark.st_uid == ::geteuid();
}

}  // namespace

int ConversationExportStaging::removeLeftovers(int parent, const std::string& parentPath) {
    int removed = 0;
    const time_t now = ::time(nullptr);
    for (const std::string& name : entryNames(parent)) {
        struct stat status {};
        if (!isStagingName(name) || ::fstatat(parent, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != 0700) {
            continue;
        }
        ConversationExportStaging leftover;
        leftover.m_folder.reset(::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat opened {};
        if (!leftover.m_folder || ::fstat(leftover.m_folder.get(), &opened) != 0 ||
            opened.st_dev != status.st_dev || opened.st_ino != status.st_ino || !isMarked(leftover.m_folder.get(), opened)) {
            continue;  // not a folder an export made
        }
        time_t changed = opened.st_mtime;
        leftover.m_lock.reset(::openat(leftover.m_folder.get(), kLog, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (leftover.m_lock) {
            struct stat log {};
            // Held by a running export (or its packer), or not lockable here:
            // not ours to judge.
            if (::fstat(leftover.m_lock.get(), &log) != 0 || !S_ISREG(log.st_mode) ||
                ::flock(leftover.m_lock.get(), LOCK_EX | LOCK_NB) != 0) {
                continue;
            }
            changed = std::max(changed, log.st_mtime);
        } else if (errno != ENOENT) {
            continue;
        }
        if (now - changed < kLeftoverSeconds) {
            continue;  // perhaps an export that is just being set up
        }
        leftover.m_parent.reset(::openat(parent, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        leftover.m_name = name;
        leftover.m_path = paths::appending(parentPath, name);
        leftover.remove();
        struct stat gone {};
        removed += ::fstatat(parent, name.c_str(), &gone, AT_SYMLINK_NOFOLLOW) != 0 ? 1 : 0;
    }
    return removed;
}

bool ConversationExportStaging::packerRanOutOfSpace() const {
    UniqueFd log(::openat(m_folder.get(), kLog, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!log || ::fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    if (status.st_size == 0) {
        // The packer always writes a line first; none at all, on a volume
        // with no block left, is the same want of space.
        struct statvfs volume {};
        return ::fstatvfs(m_folder.get(), &volume) == 0 && volume.f_bavail == 0;
    }
    char tail[4096];
    const off_t start = std::max<off_t>(0, status.st_size - static_cast<off_t>(sizeof tail));
    const ssize_t n = ::pread(log.get(), tail, sizeof tail, start);
    return n > 0 && ConversationExport::reportsNoSpace(std::string_view(tail, static_cast<size_t>(n)));
}

ConversationExportStaging ConversationExportStaging::create(const std::string& destination,
                                                            const std::string& uuid) {
    ArchivePublisher::DestinationFolder target =
        ArchivePublisher::openDestinationFolder(destination);
    ConversationExportStaging staging;
    staging.m_name = std::string(kPrefix) + uuid;
    staging.m_path = paths::appending(paths::parent(destination), staging.m_name);
    // An O_PATH descriptor cannot be written through; reopen the folder for
    // mkdirat and unlinkat without following a link.
    staging.m_parent.reset(::openat(target.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staging.m_parent) {
        throw EngineError::posix(errno, paths::parent(destination));
    }
    removeLeftovers(staging.m_parent.get(), std::string(paths::parent(destination)));
    if (::mkdirat(staging.m_parent.get(), staging.m_name.c_str(), 0700) != 0) {
        throw EngineError::posix(errno, staging.m_path);
    }
    staging.m_folder.reset(::openat(staging.m_parent.get(), staging.m_name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging.m_folder) {
        int error = errno;
        ::unlinkat(staging.m_parent.get(), staging.m_name.c_str(), AT_REMOVEDIR);
        throw EngineError::posix(error, staging.m_path);
    }
    struct stat made {};
    if (::fstat(staging.m_folder.get(), &made) != 0) {
        int error = errno;
        staging.remove();
        throw EngineError::posix(error, staging.m_path);
    }
    UniqueFd mark(::openat(staging.m_folder.get(), markName(made).c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!mark) {
        int error = errno;
        staging.remove();
        throw EngineError::posix(error, staging.m_path + "/" + markName(made));
    }
    mark.reset();
    staging.m_log.reset(::openat(staging.m_folder.get(), kLog,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!staging.m_log) {
        int error = errno;
        staging.remove();
        throw EngineError::posix(error, staging.m_path + "/" + kLog);
    }
    // Held as long as the log is open here or in the packer (which writes
    // into the same open file); a failure only leaves the folder unmarked.
    ::flock(staging.m_log.get(), LOCK_EX | LOCK_NB);
    return staging;
}

void ConversationExportStaging::closeLog() {
    if (!m_log) {
        return;
    }
    m_log.reset();
    m_lock.reset(::openat(m_folder.get(), kLog, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (m_lock) {
        ::flock(m_lock.get(), LOCK_EX | LOCK_NB);
    }
}

int64_t ConversationExportStaging::archiveSize() const {
    struct stat status {};
    if (::fstatat(m_folder.get(), kArchive, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throw EngineError::posix(errno, archivePath());
    }
    return status.st_size;
}

void ConversationExportStaging::restrictArchive() const {
    if (::fchmodat(m_folder.get(), kArchive, 0600, 0) != 0) {
        throw EngineError::posix(errno, archivePath());
    }
}

void ConversationExportStaging::remove() {
    m_log.reset();
    m_lock.reset();
    if (m_folder) {
        // Best effort, however deep the staged tree: what cannot be removed
        // stays, and so does the folder.
        try {
            TreeEmptier(CancellationToken()).empty(m_folder.get(), m_path, PermanentDeletion::kChanged);
        } catch (const std::exception&) {
        }
        m_folder.reset();
    }
    if (m_parent) {
        ::unlinkat(m_parent.get(), m_name.c_str(), AT_REMOVEDIR);
        m_parent.reset();
    }
}

}  // namespace diskcore
