// SPDX-License-Identifier: MIT
#include "support/PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/ChildRun.h"

namespace diskcore::test {

namespace {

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
        const uid_t uid = ::getuid();
        const gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
            return false;
        }
        writeFile("/proc/self/setgroups", "deny");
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

}  // namespace diskcore::test
