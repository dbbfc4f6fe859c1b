// SPDX-License-Identifier: MIT
#include "support/ChildRun.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace diskcore::test {

namespace {

constexpr int kNotPrepared = 77;

void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

std::string failure(const std::function<std::string()>& body, std::string& text) {
    try {
        text = body();
        return "";
    } catch (const std::exception& error) {
        return std::string("failed: ") + error.what();
    }
}

}  // namespace

std::optional<std::string> inChild(const std::function<std::string()>& body, const std::function<bool()>& prepare) {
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
        if (prepare && !prepare()) {
            ::_exit(kNotPrepared);
        }
        std::string text;
        std::string failed = failure(body, text);
        writeAll(pipeFds[1], failed.empty() ? text : failed);
        ::_exit(failed.empty() ? 0 : 1);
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
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPrepared) {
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

std::string withFewResources(const std::function<std::string()>& body, int openFiles, size_t stackBytes) {
    auto text = inChild([&] {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        limit.rlim_cur = static_cast<rlim_t>(openFiles);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            throw std::runtime_error(std::string("setrlimit: ") + std::strerror(errno));
        }
        struct Call {
            const std::function<std::string()>* body;
            std::string text;
            std::string failed;
        } call{&body, {}, {}};
        pthread_attr_t attributes;
        ::pthread_attr_init(&attributes);
        ::pthread_attr_setstacksize(&attributes, stackBytes);
        pthread_t thread;
        int started = ::pthread_create(
            &thread, &attributes,
            [](void* argument) -> void* {
                auto* c = static_cast<Call*>(argument);
                c->failed = failure(*c->body, c->text);
                return nullptr;
            },
            &call);
        ::pthread_attr_destroy(&attributes);
        if (started != 0) {
            throw std::runtime_error(std::string("pthread_create: ") + std::strerror(started));
        }
        ::pthread_join(thread, nullptr);
        if (!call.failed.empty()) {
            throw std::runtime_error(call.failed.substr(std::strlen("failed: ")));
        }
        return call.text;
    });
    return text.value_or("failed: the child did not run");
}

std::string scratchBase() {
    struct statfs fs {};
    if (::statfs("/dev/shm", &fs) == 0 && fs.f_type == TMPFS_MAGIC && ::access("/dev/shm", W_OK) == 0) {
        return "/dev/shm";
    }
    return "";
}

DeepChain::DeepChain(const std::string& parent, const std::string& name, int depth)
    : m_path(parent + "/" + name) {
    int fd = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const char* step = name.c_str();
    for (int level = 0; level <= depth && fd >= 0; ++level, step = "d") {
        if (::mkdirat(fd, step, 0755) != 0) {
            ::close(fd);
            throw std::runtime_error(std::string("mkdirat: ") + std::strerror(errno));
        }
        int next = ::openat(fd, step, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = next;
    }
    if (fd < 0) {
        throw std::runtime_error(std::string("openat: ") + std::strerror(errno));
    }
    ::close(fd);
}

DeepChain::~DeepChain() {
    // Down to the deepest folder one descriptor at a time, then up through
    // "..", removing each emptied folder from its parent.
    int fd = ::open(m_path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int depth = 0;
    for (int next; fd >= 0 && (next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) >= 0;
         ++depth) {
        ::close(fd);
        fd = next;
    }
    for (; fd >= 0 && depth > 0; --depth) {
        int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ::close(fd);
        fd = up;
        if (fd < 0 || ::unlinkat(fd, "d", AT_REMOVEDIR) != 0) {
            break;
        }
    }
    if (fd >= 0) {
        ::close(fd);
        if (depth == 0) {
            ::rmdir(m_path.c_str());
        }
    }
}

}  // namespace diskcore::test
