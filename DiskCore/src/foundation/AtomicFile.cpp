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

}  // namespace

void writeAtomically(const std::string& path, std::string_view data, Publish publish, mode_t mode) {
    std::string temporary = temporarySibling(path);
    UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode));
    if (!fd) {
        throw EngineError::posix(errno);
    }
    struct Cleanup {
        const std::string& name;
        ~Cleanup() { ::unlink(name.c_str()); }
    } cleanup{temporary};
    if (::fchmod(fd.get(), mode) != 0) {
        throw EngineError::posix(errno);
    }
    writeAll(fd.get(), data);
    if (::fsync(fd.get()) != 0) {
        throw EngineError::posix(errno);
    }
    fd.reset();
    if (publish == Publish::Replace) {
        if (::rename(temporary.c_str(), path.c_str()) != 0) {
            throw EngineError::posix(errno);
        }
    } else if (::link(temporary.c_str(), path.c_str()) != 0) {
        int linkError = errno;
        if (linkError == EEXIST) {
            throw EngineError::posix(EEXIST);
        }
        // File systems without hard links (FUSE, exFAT): an exclusive rename.
        if (::renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
            throw EngineError::posix(errno == EINVAL || errno == ENOSYS ? linkError : errno);
        }
    }
    syncFolder(path);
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
