// SPDX-License-Identifier: MIT
#include "diskcore/foundation/StoredFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <random>

#include "diskcore/io/FileLayer.h"

namespace diskcore::files {
namespace {

constexpr size_t kChunkBytes = 64 * 1024;

StoredFile failed(StoredFile file, StoredFileFault fault, int error) {
    file.fault = fault;
    file.error = error;
    file.fd.reset();
    file.bytes.clear();
    return file;
}

std::string utcStamp() {
    std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H-%M-%SZ", &parts);
    return text;
}

std::string randomHex(size_t digits) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::random_device device;
    std::string out;
    while (out.size() < digits) {
        auto n = device();
        for (int i = 0; i < 8 && out.size() < digits; ++i, n >>= 4) {
            out += kHex[n & 15];
        }
    }
    return out;
}

}  // namespace

bool StoredFile::isTransient() const {
    switch (fault) {
        case StoredFileFault::cannotOpen:
        case StoredFileFault::readFailed:
            return error == EMFILE || error == ENFILE || error == ENOMEM || error == EINTR ||
                   error == EAGAIN;
        case StoredFileFault::changed:
            return true;
        default:
            return false;
    }
}

StoredFile openStoredFile(FileLayer& layer, int dirFd, const std::string& name, size_t maxBytes,
                          FinalLink link) {
    StoredFile file;
    int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    if (link == FinalLink::refuse) {
        flags |= O_NOFOLLOW;
    }
    file.fd.reset(layer.openAt(dirFd, name, flags));
    if (!file.fd) {
        return failed(std::move(file), StoredFileFault::cannotOpen, errno);
    }
    if (layer.fstat(file.fd.get(), file.status) != 0) {
        return failed(std::move(file), StoredFileFault::readFailed, errno);
    }
    if (!S_ISREG(file.status.st_mode)) {
        return failed(std::move(file), StoredFileFault::notRegularFile, EINVAL);
    }
    if (file.status.st_size < 0 || static_cast<uint64_t>(file.status.st_size) > maxBytes) {
        return failed(std::move(file), StoredFileFault::tooLarge, EFBIG);
    }
    return file;
}

StoredFile readStoredFile(FileLayer& layer, int dirFd, const std::string& name, size_t maxBytes,
                          FinalLink link) {
    StoredFile file = openStoredFile(layer, dirFd, name, maxBytes, link);
    if (!file.ok()) {
        return file;
    }
    // Straight into the answer, a chunk at most at a time, asking for one
    // byte more than the reported size: a read that stops at that size has
    // read the file whole (one read for a small file; the status compared
    // below shows one that grew or changed meanwhile).
    const size_t reported = static_cast<size_t>(file.status.st_size);
    file.bytes.reserve(reported + 1);
    size_t filled = 0;
    while (true) {
        if (filled == file.bytes.size()) {
            const size_t left = filled < reported ? reported - filled + 1 : kChunkBytes;
            file.bytes.resize(filled + std::min(left, kChunkBytes));
        }
        ssize_t n = layer.read(file.fd.get(), file.bytes.data() + filled, file.bytes.size() - filled);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            return failed(std::move(file), StoredFileFault::readFailed, errno);
        }
        if (n == 0) {
            break;
        }
        if (filled + static_cast<size_t>(n) > maxBytes) {
            return failed(std::move(file), StoredFileFault::tooLarge, EFBIG);
        }
        filled += static_cast<size_t>(n);
        if (filled == reported) {
            break;
        }
    }
    file.bytes.resize(filled);
    struct stat after {};
    if (layer.fstat(file.fd.get(), after) != 0) {
        return failed(std::move(file), StoredFileFault::readFailed, errno);
    }
    if (after.st_size != file.status.st_size ||
        after.st_mtim.tv_sec != file.status.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != file.status.st_mtim.tv_nsec) {
        return failed(std::move(file), StoredFileFault::changed, EAGAIN);
    }
    return file;
}

int faultErrno(const StoredFile& file) {
    switch (file.fault) {
        case StoredFileFault::none:
            return 0;
        case StoredFileFault::notRegularFile:
            return EINVAL;
        case StoredFileFault::tooLarge:
            return EFBIG;
        case StoredFileFault::changed:
            return EAGAIN;
        default:
            return file.error != 0 ? file.error : EIO;
    }
}

std::optional<std::string> setAsideUnreadable(FileLayer& layer, int dirFd,
                                              const std::string& name) {
    const size_t slash = name.rfind('/');
    const size_t start = slash == std::string::npos ? 0 : slash + 1;
    const size_t dot = name.rfind('.');
    const bool hasExtension = dot != std::string::npos && dot > start;
    const std::string stem = hasExtension ? name.substr(0, dot) : name;
    const std::string extension = hasExtension ? name.substr(dot) : std::string();
    const std::string aside = stem + "-unreadable-" + utcStamp() + "-" + randomHex(8) + extension;
    if (layer.renameAt(dirFd, name, dirFd, aside, RENAME_NOREPLACE) != 0) {
        return std::nullopt;
    }
    layer.fsync(dirFd);
    return aside;
}

}  // namespace diskcore::files
