// SPDX-License-Identifier: MIT
#include "diskcore/foundation/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"

namespace diskcore::files {
namespace {

std::string temporarySibling(const std::string& path) {
    static thread_local std::mt19937_64 random{std::random_device{}()};
    std::string folder(paths::parent(path));
    std::string name(paths::lastComponent(path));
    char suffix[24];
    snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random()));
    return paths::appending(folder.empty() ? "." : folder, "." + name + ".tmp-" + suffix);
}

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

void syncFolder(const std::string& path) {
    std::string folder(paths::parent(path));
    UniqueFd dir(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
}

// Gives the open file without a name the name `target` (never replacing).
int linkAnonymous(int fd, const std::string& target) {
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

StagedFile::StagedFile(const std::string& path, mode_t mode) : m_path(path) {
    std::string folder(paths::parent(path));
    m_fd.reset(::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (!m_fd) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            throw EngineError::posix(errno);
        }
        // A file system without unnamed files: a hidden name beside `path`.
        std::string temporary = temporarySibling(path);
        m_fd.reset(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
        if (!m_fd) {
            throw EngineError::posix(errno);
        }
        m_temporary = std::move(temporary);
    }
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
    if (!m_fd) {
        throw EngineError::posix(EBADF);
    }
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
        std::string temporary = temporarySibling(m_path);
        if (int error = linkAnonymous(m_fd.get(), temporary)) {
            throw EngineError::posix(error);
        }
        m_temporary = std::move(temporary);
    }
    m_fd.reset();
    if (publish == Publish::Replace) {
        if (::rename(m_temporary.c_str(), m_path.c_str()) != 0) {
            throw EngineError::posix(errno);
        }
        m_temporary.clear();
    } else if (::link(m_temporary.c_str(), m_path.c_str()) != 0) {
        int linkError = errno;
        if (linkError == EEXIST) {
            throw EngineError::posix(EEXIST);
        }
        // File systems without hard links (FUSE, exFAT): an exclusive rename.
        if (::renameat2(AT_FDCWD, m_temporary.c_str(), AT_FDCWD, m_path.c_str(), RENAME_NOREPLACE) != 0) {
            throw EngineError::posix(errno == EINVAL || errno == ENOSYS ? linkError : errno);
        }
        m_temporary.clear();
    }
    // A hidden name still left (the link's second name) goes with this object.
    syncFolder(m_path);
}

void writeAtomically(const std::string& path, std::string_view data, Publish publish, mode_t mode) {
    StagedFile file(path, mode);
    writeAll(file.fd(), data);
    file.publish(publish);
}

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
    if (::mkdir(standard.c_str(), mode) != 0 && errno != EEXIST) {
        throw EngineError::posix(errno);
    }
}

std::string readRegularFile(const std::string& path, size_t maxBytes) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    if (!fd) {
        throw EngineError::posix(errno);
    }
    struct stat before{};
    if (::fstat(fd.get(), &before) != 0) {
        throw EngineError::posix(errno);
    }
    if (!S_ISREG(before.st_mode)) {
        throw EngineError::posix(EINVAL);
    }
    if (before.st_size < 0 || static_cast<uint64_t>(before.st_size) > maxBytes) {
        throw EngineError::posix(EFBIG);
    }
    std::string data;
    data.reserve(static_cast<size_t>(before.st_size));
    char chunk[65536];
    while (true) {
        ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw EngineError::posix(errno);
        }
        if (n == 0) {
            break;
        }
        if (data.size() + static_cast<size_t>(n) > maxBytes) {
            throw EngineError::posix(EFBIG);
        }
        data.append(chunk, static_cast<size_t>(n));
    }
    return data;
}

}  // namespace diskcore::files
