// SPDX-License-Identifier: MIT
#include "diskcore/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <random>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore::files {
namespace {

// Replaces or creates a file in one step, so that its name never leads to half-written content,
// and clears away what interrupted writes left behind. writeAtomically sweeps old temporaries
// beside the target, stages the data in a StagedFile and publishes it. The staged file has no name
// where the file system allows that, otherwise a hidden sibling name, and m_temporary tells the
// two cases apart. Making and recognising hidden names must agree: temporarySuffix prints as many
// hex digits as kSuffixDigits, and temporaryStem expects just that many.
constexpr size_t kSuffixDigits = 16;

// The sibling lies in the target's own folder, so the later rename or link stays within one file
// system in the usual case; a bare file name has no parent and uses ".".
std::string temporarySibling(const std::string& path) {
    std::string folder(paths::parent(path));
    std::string name(paths::lastComponent(path));
    return paths::appending(folder.empty() ? "." : folder,
                            "." + name + ".tmp-" + temporarySuffix());
}

// One write may take only part of the data, so the view shrinks by what was accepted until nothing
// is left; a call interrupted by a signal is simply repeated.
void writeAll(int fd, std::string_view data) {
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EngineError::posix(errno);
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

// Syncing the folder makes the new name itself last through a crash, which syncing the file does
// not promise. Failures are ignored here: the file already has its name by then.
void syncFolder(const std::string& path) {
    std::string folder(paths::parent(path));
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
}

// Gives the open file without a name the name `target` (never replacing).
int linkAnonymous(int fd, const std::string& target) {
    // The /proc entry is a link to the open file, and AT_SYMLINK_FOLLOW makes linkat name that
    // file rather than the entry. An existing target gives EEXIST, returned as an error number
    // instead of thrown.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        return 0;
    }
    const int procError = errno;
    if (procError != ENOENT) {
        return procError;
    }
    // No /proc: an empty path names the descriptor itself (which needs
    // CAP_DAC_READ_SEARCH).
    if (::linkat(fd, "", AT_FDCWD, target.c_str(), AT_EMPTY_PATH) == 0) {
        return 0;
    }
    return errno == ENOENT ? procError : errno;
}

}  // namespace

std::string temporarySuffix() {
    // Drawn from the system each time: a generator's state would be copied
    // into forked children, which would then pick the same names.
    std::random_device device;
    // Two 32-bit draws fill 64 bits, and the zero-padded format always gives 16 digits: the value
    // 0xab becomes fourteen zeros and "ab". Without the padding temporaryStem would miss small
    // values.
    const uint64_t bits = (static_cast<uint64_t>(device()) << 32) | device();
    char suffix[24];
    snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(bits));
    return suffix;
}

// Undoes temporarySibling's naming and returns a view into `entry`, valid only as long as its
// characters are. For ".a.tmp-0123456789abcdef", 23 characters and the shortest accepted, stemEnd
// is 23 - 16 - 5 = 2 and the stem is "a". Uppercase hex digits are refused, since the suffix is
// printed in lowercase.
std::optional<std::string_view> temporaryStem(std::string_view entry) {
    constexpr std::string_view kMiddle = ".tmp-";
    if (entry.size() < 1 + kMiddle.size() + kSuffixDigits + 1 || entry[0] != '.') {
        return std::nullopt;
    }
    const size_t stemEnd = entry.size() - kSuffixDigits - kMiddle.size();
    if (entry.substr(stemEnd, kMiddle.size()) != kMiddle) {
        return std::nullopt;
    }
    for (char c : entry.substr(entry.size() - kSuffixDigits)) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return std::nullopt;
        }
    }
    return entry.substr(1, stemEnd - 1);
}

void sweepStaleEntries(FileLayer& layer, int dirFd,
                       const std::function<bool(std::string_view)>& matches,
                       std::chrono::seconds minimumAge) {
    const uid_t self = ::geteuid();
    // Where another account may add entries, it may also rename any file of
    // this user's there to a temporary's name: a name proves nothing then.
    struct stat folder {};
    // The folder must belong to this user or root and be writable by neither group nor others;
    // otherwise nothing is swept.
    if (layer.fstat(dirFd, folder) != 0 || (folder.st_uid != self && folder.st_uid != 0) ||
        (folder.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return;
    }
    std::vector<std::string> names;
    if (layer.listAt(dirFd, names) != 0) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    for (const auto& entry : names) {
        struct stat status {};
        // The name is tested first, so only matching entries cost a status call. Entries of other
        // users, folders and special files stay.
        if (!matches(entry) || layer.statAt(dirFd, entry, status) != 0 || status.st_uid != self ||
            !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
            continue;
        }
        const auto written =
            std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                  std::chrono::nanoseconds(status.st_mtim.tv_nsec));
        // Young entries may belong to a write still under way. A modification time in the future
        // gives a negative age, so with a minimum of zero or more such an entry is kept.
        if (now - written > minimumAge) {
            layer.unlinkAt(dirFd, entry, 0);
        }
    }
}

void sweepStaleTemporaries(FileLayer& layer, int dirFd, std::string_view name,
                           std::chrono::seconds minimumAge) {
    // An entry that is not a temporary yields no stem, and an empty optional never equals `name`,
    // so it is left alone.
    sweepStaleEntries(
        layer, dirFd, [name](std::string_view entry) { return temporaryStem(entry) == name; },
        minimumAge);
}

namespace {

void sweepBeside(const std::string& path) {
    std::string folder(paths::parent(path));
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        sweepStaleTemporaries(FileLayer::system(), dir.get(), paths::lastComponent(path));
    }
}

}  // namespace

StagedFile::StagedFile(const std::string& path, mode_t mode) : m_path(path) {
    std::string folder(paths::parent(path));
    m_fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!m_fd) {
        // These errors mean that the kernel or file system does not offer O_TMPFILE; others, such
        // as a missing folder or no permission, would hit the named file too and are reported at
        // once.
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw EngineError::posix(errno);
        }
        // A file system without unnamed files: a hidden name beside `path`.
        std::string temporary = temporarySibling(path);
        // O_EXCL makes a name clash fail with EEXIST instead of opening a file that someone else
        // created.
        m_fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!m_fd) {
            throw EngineError::posix(errno);
        }
        // Recorded only once the open succeeded, so the destructor cannot unlink a file this
        // object did not create.
        m_temporary = std::move(temporary);
    }
    // The mode given to open is cut down by the umask; this sets exactly the bits asked for.
    if (::fchmod(m_fd.get(), mode) != 0) {
        throw EngineError::posix(errno);
    }
}

StagedFile::~StagedFile() {
    if (!m_temporary.empty()) {
        ::unlink(m_temporary.c_str());
    }
}

void StagedFile::publish(Publish publish) {
    // Publishing closes the descriptor, so a second call after a success ends here with EBADF.
    if (!m_fd) {
        throw EngineError::posix(EBADF);
    }
    // The content must reach the disk before the name does, or a crash could leave the target's
    // name on incomplete data.
    if (::fsync(m_fd.get()) != 0) {
        throw EngineError::posix(errno);
    }
    if (m_temporary.empty()) {
        if (publish == Publish::NoReplace) {
            if (int error = linkAnonymous(m_fd.get(), m_path)) {
                throw EngineError::posix(error);
            }
            m_fd.reset();
            syncFolder(m_path);
            return;
        }
        // linkat cannot replace an existing target, so the unnamed file first gets a hidden name,
        // which the rename below then moves over the target.
        std::string temporary = temporarySibling(m_path);
        if (int error = linkAnonymous(m_fd.get(), temporary)) {
            throw EngineError::posix(error);
        }
        // From here on the destructor removes the hidden name if the rename fails.
        m_temporary = std::move(temporary);
    }
    m_fd.reset();
    if (publish == Publish::Replace) {
        if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
            throw EngineError::posix(errno);
        }
        // The hidden name is gone after the rename; clearing it keeps the destructor from
        // unlinking a name that is no longer this object's.
        m_temporary.clear();
    } else if (::link(m_temporary.c_str(), m_path.c_str()) != 0) {
        int linkError = errno;
        if (linkError == EEXIST) {
            throw EngineError::posix(EEXIST);
        }
        // File systems without hard links (FUSE, exFAT): an exclusive rename.
        if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
            // EINVAL and ENOSYS say only that the exclusive rename is not supported, so the link's
            // own error is the more telling one.
            throw EngineError::posix(errno == EINVAL || errno == ENOSYS ? linkError : errno);
        }
        m_temporary.clear();
    }
    // A hidden name still left (the link's second name) goes with this object.
    syncFolder(m_path);
}

// If writing or publishing throws before the target's name is set, the target keeps its old
// content and the StagedFile's destructor removes any hidden name.
void writeAtomically(const std::string& path, std::string_view data, Publish publish, mode_t mode) {
    sweepBeside(path);
    StagedFile file(path, mode);
    writeAll(file.fd(), data);
    file.publish(publish);
}

// Recurses upward until an existing ancestor is found, then creates the missing folders from the
// top down, each with `mode` less the umask.
void createDirectories(const std::string& path, mode_t mode) {
    std::string standard = paths::standardized(path);
    struct stat st{};
    if (::stat(standard.c_str(), &st) == 0) {
        if (!S_ISDIR(st.st_mode)) {
            throw EngineError::posix(ENOTDIR);
        }
        return;
    }
    std::string parentPath(paths::parent(standard));
    if (!parentPath.empty() && parentPath != standard) {
        createDirectories(parentPath, mode);
    }
    // Someone else may create the folder between the stat above and this call, so EEXIST is
    // accepted.
    if (::mkdir(standard.c_str(), mode) != 0 && errno != EEXIST) {
        throw EngineError::posix(errno);
    }
}

std::string readRegularFile(const std::string& path, size_t maxBytes) {
    StoredFile file = readStoredFile(FileLayer::system(), AT_FDCWD, path, maxBytes);
    if (!file.ok()) {
        throw EngineError::posix(faultErrno(file));
    }
    return std::move(file.bytes);
}

}  // namespace diskcore::files
