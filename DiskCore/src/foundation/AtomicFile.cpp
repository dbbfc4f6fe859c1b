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

constexpr size_t kSuffixDigits = 16;

std::string temporarySibling(const std::string& path) {
    std::string folder(paths::parent(path));
    std::string name(paths::lastComponent(path));
    return paths::appending(folder.empty() ? "." : folder,
                            "." + name + ".tmp-" + temporarySuffix());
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

std::string temporarySuffix() {
    // Drawn from the system each time: a generator's state would be copied
    // into forked children, which would then pick the same names.
    std::random_device device;
    const uint64_t bits = (static_cast<uint64_t>(device()) << 32) | device();
    char suffix[24];
    snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(bits));
    return suffix;
}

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
    std::vector<std::string> names;
    if (layer.listAt(dirFd, names) != 0) {
        return;
    }
    const auto now = std::chrono::system_clock::now();
    const uid_t self = ::geteuid();
    for (const auto& entry : names) {
        struct stat status {};
        if (!matches(entry) || layer.statAt(dirFd, entry, status) != 0 || status.st_uid != self ||
            !(S_ISREG(status.st_mode) || S_ISLNK(status.st_mode))) {
            continue;
        }
        const auto written =
            std::chrono::system_clock::time_point(std::chrono::seconds(status.st_mtim.tv_sec) +
                                                  std::chrono::nanoseconds(status.st_mtim.tv_nsec));
        if (now - written > minimumAge) {
            layer.unlinkAt(dirFd, entry, 0);
        }
    }
}

void sweepStaleTemporaries(FileLayer& layer, int dirFd, std::string_view name,
                           std::chrono::seconds minimumAge) {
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

void writeAtomically(const std::string& path, std::string_view data, Publish publish, mode_t mode) {
    sweepBeside(path);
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
    StoredFile file = readStoredFile(FileLayer::system(), AT_FDCWD, path, maxBytes);
    if (!file.ok()) {
        throw EngineError::posix(faultErrno(file));
    }
    return std::move(file.bytes);
}

}  // namespace diskcore::files
