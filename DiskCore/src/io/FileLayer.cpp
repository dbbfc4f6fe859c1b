// SPDX-License-Identifier: MIT
#include "diskcore/io/FileLayer.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace diskcore {
namespace {

// Carries file operations to the Linux system calls, mostly one call each, with failure told by a
// negative result and errno. The class supplies the basic operations and inherits the others,
// defined further down as FileLayer's own methods; system() hands out one shared instance. The two
// free functions at the end reach the kernel through the layer they are given, so they work with
// whichever implementation is passed in.
class SystemFileLayer final : public FileLayer {
public:
    int openAt(int dirFd, const std::string& name, int flags, mode_t mode) override {
        int fd;
        // A signal may interrupt an open that blocks. The descriptor is tested first because errno
        // means nothing after a success.
        do {
            fd = ::openat(dirFd, name.c_str(), flags, mode);
        } while (fd < 0 && errno == EINTR);
        return fd;
    }
    ssize_t read(int fd, void* buffer, size_t size) override { return ::read(fd, buffer, size); }
    // May write less than asked or stop with EINTR; writeFully is the loop that deals with both.
    ssize_t write(int fd, const void* data, size_t size) override {
        return ::write(fd, data, size);
    }
    int fsync(int fd) override { return ::fsync(fd); }
    int fstat(int fd, struct stat& status) override { return ::fstat(fd, &status); }
    // A symbolic link is described itself, not the file it points to.
    int statAt(int dirFd, const std::string& name, struct stat& status) override {
        return ::fstatat(dirFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW);
    }
    int linkAt(int fromDirFd, const std::string& from, int toDirFd,
               const std::string& to) override {
        return ::linkat(fromDirFd, from.c_str(), toDirFd, to.c_str(), 0);
    }
    int renameAt(int fromDirFd, const std::string& from, int toDirFd, const std::string& to,
                 unsigned flags) override {
        return ::renameat2(fromDirFd, from.c_str(), toDirFd, to.c_str(), flags);
    }
    int unlinkAt(int dirFd, const std::string& name, int flags) override {
        return ::unlinkat(dirFd, name.c_str(), flags);
    }
    int mkdirAt(int dirFd, const std::string& name, mode_t mode) override {
        return ::mkdirat(dirFd, name.c_str(), mode);
    }
    int listAt(int dirFd, std::vector<std::string>& names) override {
        // A directory stream of its own, so the caller's descriptor keeps its
        // offset and stays open.
        int copy = ::openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (copy < 0) {
            return -1;
        }
        // On success the stream owns the descriptor and closedir closes it; on failure it is still
        // ours to close.
        DIR* dir = ::fdopendir(copy);
        if (!dir) {
            // close may change errno, so the reason for the failure is kept across it.
            int saved = errno;
            ::close(copy);
            errno = saved;
            return -1;
        }
        names.clear();
        while (true) {
            // readdir returns null both at the end and on an error, and only errno tells them
            // apart, so it is cleared before each call.
            errno = 0;
            dirent* entry = ::readdir(dir);
            if (!entry) {
                break;
            }
            if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) {
                continue;
            }
            names.emplace_back(entry->d_name);
        }
        // Zero here means the end was reached. Otherwise the call fails, and names keeps the
        // entries read up to then.
        int saved = errno;
        ::closedir(dir);
        errno = saved;
        return saved == 0 ? 0 : -1;
    }
};

}  // namespace

int FileLayer::statxAt(int dirFd, const std::string& name, int flags, unsigned mask,
                       struct statx& status) {
    return ::statx(dirFd, name.c_str(), flags, mask, &status);
}
int FileLayer::symlinkAt(const std::string& target, int dirFd, const std::string& name) {
    return ::symlinkat(target.c_str(), dirFd, name.c_str());
}
// The kernel adds no terminating null and cuts a long target silently, so a result equal to size
// may be incomplete.
ssize_t FileLayer::readlinkAt(int dirFd, const std::string& name, char* buffer, size_t size) {
    return ::readlinkat(dirFd, name.c_str(), buffer, size);
}
// The ioctl is issued on the destination and takes the source as its argument, hence the swapped
// order.
int FileLayer::cloneFile(int from, int to) { return ::ioctl(to, FICLONE, from); }
ssize_t FileLayer::copyFileRange(int from, off_t* fromOffset, int to, off_t* toOffset,
                                 size_t size) {
    return ::copy_file_range(from, fromOffset, to, toOffset, size, 0);
}
ssize_t FileLayer::readAt(int fd, void* buffer, size_t size, off_t offset) {
    return ::pread(fd, buffer, size, offset);
}
// Offset -1 reads at the descriptor's own position and advances it. RWF_NOWAIT fails with EAGAIN
// instead of waiting for data that is not in memory.
ssize_t FileLayer::readCached(int fd, void* buffer, size_t size) {
    struct iovec part {buffer, size};
    return ::preadv2(fd, &part, 1, -1, RWF_NOWAIT);
}
ssize_t FileLayer::writeAt(int fd, const void* data, size_t size, off_t offset) {
    return ::pwrite(fd, data, size, offset);
}
off_t FileLayer::seek(int fd, off_t offset, int whence) { return ::lseek(fd, offset, whence); }
int FileLayer::truncate(int fd, off_t size) { return ::ftruncate(fd, size); }
int FileLayer::changeOwner(int fd, uid_t owner, gid_t group) { return ::fchown(fd, owner, group); }
int FileLayer::changeMode(int fd, mode_t mode) { return ::fchmod(fd, mode); }
int FileLayer::setTimes(int fd, const struct timespec times[2]) { return ::futimens(fd, times); }
ssize_t FileLayer::listAttributes(int fd, char* buffer, size_t size) {
    return ::flistxattr(fd, buffer, size);
}
ssize_t FileLayer::getAttribute(int fd, const std::string& name, void* buffer, size_t size) {
    return ::fgetxattr(fd, name.c_str(), buffer, size);
}
int FileLayer::setAttribute(int fd, const std::string& name, const void* value, size_t size) {
    return ::fsetxattr(fd, name.c_str(), value, size, 0);
}
// Offset 0 with length 0 covers the whole file. The writing is started but not waited for, so this
// does not replace fsync.
int FileLayer::startWriteback(int fd) { return ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE); }

int FileLayer::advise(int fd, off_t offset, off_t size, int advice) {
    // posix_fadvise returns the error number and leaves errno alone; it is turned into the -1 and
    // errno form used by the other calls.
    const int result = ::posix_fadvise(fd, offset, size, advice);
    if (result != 0) {
        errno = result;
        return -1;
    }
    return 0;
}
int FileLayer::fileSystemSpace(int fd, struct statvfs& status) { return ::fstatvfs(fd, &status); }
int FileLayer::fileSystemType(int fd, struct statfs& status) { return ::fstatfs(fd, &status); }
bool FileLayer::rotational(uint64_t device) {
    const std::string base = "/sys/dev/block/" + std::to_string(major(device)) + ":" + std::to_string(minor(device));
    // For partition 8:1 the first path does not exist; the second climbs from the partition's
    // directory to that of its disk. O_NOFOLLOW concerns the last component alone, so the 8:1 link
    // itself is still followed.
    for (const char* flag : {"/queue/rotational", "/../queue/rotational"}) {  // a disk, a partition
        const int fd = ::open((base + flag).c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        char text[8] = {};
        const ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        if (n > 0) {
            return text[0] == '1';
        }
    }
    // A device with no readable flag counts as not rotational.
    return false;
}

FileLayer& FileLayer::system() {
    static SystemFileLayer layer;
    return layer;
}

// After a successful link the file has both names; after the fallback rename, `from` is gone.
// Callers must cope with either.
int publishWithoutReplacing(FileLayer& layer, int dirFd, const std::string& from,
                            const std::string& to) {
    if (layer.linkAt(dirFd, from, dirFd, to) == 0) {
        return 0;
    }
    int linkError = errno;
    // The name is taken, which is the final answer; a rename could not improve on it.
    if (linkError == EEXIST) {
        return -1;
    }
    // File systems without hard links (FUSE, exFAT, some network mounts):
    // an exclusive rename publishes the same finished file.
    if (layer.renameAt(dirFd, from, dirFd, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // These two say that the exclusive rename is unsupported, so the link's error is reported
    // instead. Any other rename error, EEXIST included, stands.
    if (errno == EINVAL || errno == ENOSYS) {
        errno = linkError;
    }
    return -1;
}

// Repeats short writes: of 10 bytes with 4 accepted, the next call offers the remaining 6. After a
// failure part of the data may already be in the file.
int writeFully(FileLayer& layer, int fd, const char* data, size_t size) {
    while (size > 0) {
        ssize_t n = layer.write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return -1;
        }
        // A zero result sets no errno and would keep the loop running for ever, so it becomes an
        // error.
        if (n == 0) {
            errno = EIO;
            return -1;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

}  // namespace diskcore
