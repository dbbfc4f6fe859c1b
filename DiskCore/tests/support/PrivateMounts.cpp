// SPDX-License-Identifier: MIT
#include "support/PrivateMounts.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sys/ioctl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "diskcore/process/ProcessRunner.h"
#include "support/ChildRun.h"

namespace diskcore::test {

namespace {

// Gives a test body real mounts: inPrivateMountNamespace hands inChild the body together with a
// step that unshares the mount namespace. The mount functions act on whatever namespace the caller
// is in, so they belong inside such a body. Failure takes two forms: mountExt4Image returns a
// reason when the machine lacks mkfs.ext4 or a usable loop device, while a failing mount, image or
// format step throws. fillUp writes until the file system is full, which suits a small one such as
// the 8 MiB tmpfs of mountTmpfs.
void mountOrThrow(const char* source, const std::string& target, const char* type, unsigned long flags,
                  const char* data) {
    if (::mount(source, target.c_str(), type, flags, data) != 0) {
        throw std::runtime_error("mount on " + target + ": " + std::strerror(errno));
    }
}

void writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        [[maybe_unused]] ssize_t written = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
}

// A mount namespace of its own, with private propagation so that every mount
// made in it stays there. Without the privilege for that, a user namespace
// of its own too, which holds the capabilities to mount and maps this user
// to itself (so ids read inside match those outside).
bool enterPrivateMountNamespace() {
    if (::unshare(CLONE_NEWNS) != 0) {
        // Read before the unshare: in a new user namespace without a map, getuid and getgid answer
        // the overflow id instead of the caller's.
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        // Must come before gid_map, which the kernel refuses to an unprivileged writer while
        // setgroups is still allowed.
        writeFile("/proc/self/setgroups", "deny");
        // First id inside, first id outside, length: user 1000 writes "1000 1000 1".
        writeFile("/proc/self/uid_map", std::to_string(uid) + " " + std::to_string(uid) + " 1");
        writeFile("/proc/self/gid_map", std::to_string(gid) + " " + std::to_string(gid) + " 1");
    }
    return ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

}  // namespace

std::optional<std::string> inPrivateMountNamespace(const std::function<std::string()>& body) {
    return inChild(body, enterPrivateMountNamespace);
}

void bindMount(const std::string& source, const std::string& target) {
    mountOrThrow(source.c_str(), target, nullptr, MS_BIND, nullptr);
}

void mountTmpfs(const std::string& target) {
    mountOrThrow("zizarer-test", target, "tmpfs", 0, "size=8m,mode=0755");
}

void fillUp(const std::string& folder, size_t leaveBytes) {
    const std::string filler = folder + "/filler";
    const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::runtime_error("filler in " + folder + ": " + std::strerror(errno));
    }
    const std::string block(65536, 'f');
    off_t size = 0;
    // A full write, or a short one, keeps the chunk size; a refused one halves it. From 65536 it
    // goes down to 1, and a refusal at 1 gives 0, which ends the loop with no room left even for
    // one byte.
    for (size_t chunk = block.size(); chunk > 0;) {
        const ssize_t n = ::write(fd, block.data(), chunk);
        if (n > 0) {
            size += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            chunk /= 2;  // the last blocks, in ever smaller writes
        }
    }
    // Compared as signed off_t, so leaving more than was written cuts the file to 0 instead of
    // wrapping. With 1000000 bytes written and 4096 to leave, 995904 remain.
    if (::ftruncate(fd, size > static_cast<off_t>(leaveBytes) ? size - static_cast<off_t>(leaveBytes) : 0) != 0) {
        ::close(fd);
        throw std::runtime_error("filler in " + folder + ": " + std::strerror(errno));
    }
    ::close(fd);
}

// MNT_DETACH takes the mount out of the tree at once, even while files on it are still open.
DetachedOnExit::~DetachedOnExit() { ::umount2(m_target.c_str(), MNT_DETACH); }

std::optional<std::string> mountExt4Image(const std::string& image, const std::string& target, int megabytes,
                                          const std::vector<std::string>& mkfsOptions) {
    std::string mkfs;
    for (const char* candidate : {"/usr/sbin/mkfs.ext4", "/sbin/mkfs.ext4"}) {
        if (::access(candidate, X_OK) == 0) {
            mkfs = candidate;
            break;
        }
    }
    if (mkfs.empty()) return "mkfs.ext4 is not installed";
    const int file = ::open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // O_EXCL makes an image that already exists an error. The cast comes before the shift so that
    // 2048 megabytes or more do not overflow int; 32 gives 33554432 bytes.
    if (file < 0 || ::ftruncate(file, off_t(megabytes) << 20) != 0) {
        throw std::runtime_error("image " + image + ": " + std::strerror(errno));
    }
    ProcessRequest format;
    format.executable = mkfs;
    format.arguments = {"-q", "-F", "-O", "^has_journal"};
    format.arguments.insert(format.arguments.end(), mkfsOptions.begin(), mkfsOptions.end());
    format.arguments.push_back(image);
    format.errorStream = ErrorStream::capture;
    format.timeLimit = 60;
    const ProcessResult made = ChildProcessRunner::shared().run(format, CancellationToken());
    if (!made.isSuccess()) {
        ::close(file);
        throw std::runtime_error("mkfs.ext4: " + made.errorOutput);
    }
    // Another test may take the free device first: ask again then.
    std::string device;
    int loop = -1;
    std::string refusal;
    for (int attempt = 0; attempt < 16 && loop < 0; ++attempt) {
        const int control = ::open("/dev/loop-control", O_RDWR | O_CLOEXEC);
        if (control < 0) {
            refusal = std::string("no loop device control: ") + std::strerror(errno);
            break;
        }
        const int number = ::ioctl(control, LOOP_CTL_GET_FREE);
        // Saved now because close may overwrite errno before the message is built.
        const int freeError = errno;
        ::close(control);
        if (number < 0) {
            refusal = std::string("no free loop device: ") + std::strerror(freeError);
            break;
        }
        device = "/dev/loop" + std::to_string(number);
        loop = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
        if (loop < 0) {
            refusal = "cannot open " + device + ": " + std::strerror(errno);
            break;
        }
        loop_config config{};
        config.fd = static_cast<__u32>(file);
        // With autoclear the device detaches from the image at its last close, so no explicit
        // detach is needed on any path below.
        config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
        if (::ioctl(loop, LOOP_CONFIGURE, &config) != 0) {
            const int error = errno;
            ::close(loop);
            loop = -1;
            refusal = "cannot attach " + device + ": " + std::strerror(error);
            // EBUSY means the device was taken between the query and this call, so the next round
            // asks for another number. Any other error is final; after 16 busy rounds the last
            // refusal is returned.
            if (error != EBUSY) break;
        }
    }
    ::close(file);
    if (loop < 0) return refusal;
    // The descriptor stays open until the mount is made: closing it earlier would be the last
    // close and would detach the image.
    try {
        mountOrThrow(device.c_str(), target, "ext4", 0, nullptr);
    } catch (...) {
        ::close(loop);
        throw;
    }
    ::close(loop);  // the mount holds the device now; it detaches when the mount goes
    return std::nullopt;
}

}  // namespace diskcore::test
