// SPDX-License-Identifier: MIT
#include "support/PrivateMounts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace diskcore::test {

namespace {

constexpr int kNotAllowed = 77;

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

void mountOrThrow(const char* source, const std::string& target, const char* type, unsigned long flags,
                  const char* data) {
    if (::mount(source, target.c_str(), type, flags, data) != 0) {
        throw std::runtime_error("mount on " + target + ": " + std::strerror(errno));
    }
}

void writeFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        writeAll(fd, text);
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
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    if (child == 0) {
        ::close(pipeFds[0]);
        if (!enterPrivateMountNamespace()) {
            ::_exit(kNotAllowed);
        }
        int status = 0;
        try {
            writeAll(pipeFds[1], body());
        } catch (const std::exception& error) {
            writeAll(pipeFds[1], std::string("failed: ") + error.what());
            status = 1;
        }
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    std::string text;
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotAllowed) {
        return std::nullopt;
    }
    if (!WIFEXITED(status)) {
        return "failed: the child ended by signal " + std::to_string(WTERMSIG(status));
    }
    if (WEXITSTATUS(status) != 0 && text.empty()) {
        return "failed: the child exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return text;
}

void bindMount(const std::string& source, const std::string& target) {
    mountOrThrow(source.c_str(), target, nullptr, MS_BIND, nullptr);
}

void mountTmpfs(const std::string& target) {
    mountOrThrow("zizarer-test", target, "tmpfs", 0, "size=8m,mode=0755");
}

}  // namespace diskcore::test
