// SPDX-License-Identifier: MIT
#include "support/ChildRun.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <pthread.h>
#include <sys/resource.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace diskcore::test {

namespace {

// Runs test bodies in forked children and builds very deep folder chains. The child of inChild()
// writes its text, or a "failed: " message, into a pipe and ends with a status; the parent reads
// the pipe to its end, reaps the child and turns both into one answer. withThreadLimit() and
// withFewResources() go through inChild() and lower limits on the child's side of the fork. Status
// 77 is reserved for a child whose preparation refused, so a body must not exit with it.
constexpr int kNotPrepared = 77;

// A pipe may take only part of the text, so the loop goes on from `done`. An interrupted write is
// repeated; another error ends the loop quietly, and the reader gets what was written so far.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// Answers "" on success, with the result in `text`. The prefix keeps a failure distinguishable
// even when the exception's message is empty.
std::string failure(const std::function<std::string()>& body, std::string& text) {
    try {
        text = body();
        return "";
    } catch (const std::exception& error) {
        return std::string("failed: ") + error.what();
    }
}

}  // namespace

std::optional<std::string> inChild(const std::function<std::string()>& body, const std::function<bool()>& prepare,
                                   std::optional<double> deadlineSeconds) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
    }
    pid_t child = ::fork();
    if (child < 0) {
        throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    // The child leaves through _exit, which skips exit handlers and the flushing of stdio buffers
    // copied from the parent, so nothing is run or printed twice.
    if (child == 0) {
        ::close(pipeFds[0]);
        // A group of its own, so that a child that overran goes with all it started.
        ::setpgid(0, 0);
        if (prepare && !prepare()) {
            ::_exit(kNotPrepared);
        }
        std::string text;
        std::string failed = failure(body, text);
        writeAll(pipeFds[1], failed.empty() ? text : failed);
        ::_exit(failed.empty() ? 0 : 1);
    }
    ::close(pipeFds[1]);
    // The parent's copy of the write end is closed by now; while it stayed open, read() would
    // never report the end of the pipe.
    std::string text;
    char buffer[4096];
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::duration<double>(deadlineSeconds.value_or(0));
    bool overran = false;
    for (;;) {
        if (deadlineSeconds) {
            // Worked out anew each round against a fixed deadline, so a child that keeps writing,
            // or a signal, cannot stretch the time allowed.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd ready{pipeFds[0], POLLIN, 0};
            // Raised to at least 0, because poll() takes a negative timeout as waiting without
            // end.
            int polled = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
            if (polled < 0 && errno == EINTR) continue;
            if (polled == 0) {
                // The child is killed by its own id as well as by its group, since it may not have
                // reached setpgid() yet.
                overran = true;
                ::kill(-child, SIGKILL);
                ::kill(child, SIGKILL);
                break;
            }
        }
        ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // The end comes only when each holder of the write end has closed it, so a process the
        // body left running holds this loop up too.
        if (n <= 0) break;
        text.append(buffer, static_cast<size_t>(n));
    }
    ::close(pipeFds[0]);
    // Reaped only after the pipe was drained: a child with more text than the pipe holds would
    // block in write() while the parent waited for it.
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Comes before the status checks, which would otherwise report the SIGKILL sent above as the
    // child's own death. The seconds are cut to a whole number: 2.5 prints as 2.
    if (overran) {
        return "failed: the child did not end within " + std::to_string(static_cast<int>(*deadlineSeconds)) + " s";
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == kNotPrepared) {
        return std::nullopt;
    }
    if (!WIFEXITED(status)) {
        return "failed: the child ended by signal " + std::to_string(WTERMSIG(status));
    }
    // A body that threw has already sent its message along with status 1. Only a child that ended
    // without any text, for instance by calling exit itself, needs this sentence.
    if (WEXITSTATUS(status) != 0 && text.empty()) {
        return "failed: the child exited with status " + std::to_string(WEXITSTATUS(status));
    }
    return text;
}

// Process 1234 gets the id 3000001234, which fits the unsigned 32 bits of uid_t.
uid_t threadLimitedUser() {
    // Fixed at the first call, so that a forked child finds its parent's.
    static const auto user = static_cast<uid_t>(3'000'000'000u + static_cast<uint32_t>(::getpid()));
    return user;
}

void lendToThreadLimitedUser(const std::string& path) {
    const uid_t user = threadLimitedUser();
    // A std::function rather than a plain lambda, because it has to call itself by name.
    std::function<void(const std::string&)> lend = [&](const std::string& at) {
        // lchown changes a symbolic link itself and leaves its target's owner alone.
        if (::lchown(at.c_str(), user, user) != 0) {
            throw std::runtime_error("lchown " + at + ": " + std::strerror(errno));
        }
        struct stat status {};
        // lstat does not follow links either, so a link to a folder ends here and the walk stays
        // below `path`.
        if (::lstat(at.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            return;
        }
        std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(at.c_str()), ::closedir);
        while (dirent* entry = folder ? ::readdir(folder.get()) : nullptr) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..") {
                lend(at + "/" + name);
            }
        }
    };
    lend(path);
}

std::optional<std::string> withThreadLimit(int extraThreads, const std::function<std::string()>& body,
                                           double deadlineSeconds) {
    if (::geteuid() != 0) {
        return std::nullopt;
    }
    const uid_t user = threadLimitedUser();
    // The child's thread is the user's only one so far.
    return inChild(body, [extraThreads, user] { return becomeThreadLimited(user, 1 + extraThreads); },
                   deadlineSeconds);
}

bool becomeThreadLimited(uid_t user, int threads) {
    // Soft and hard limit are the same, so the unprivileged child cannot raise its limit again.
    const rlimit limit{static_cast<rlim_t>(threads), static_cast<rlim_t>(threads)};
    // The order matters: dropping the groups and changing the group id need root, which
    // setresuid() gives up for good. The first step that fails skips the rest.
    return ::setgroups(0, nullptr) == 0 && ::setresgid(user, user, user) == 0 && ::setresuid(user, user, user) == 0 &&
           ::setrlimit(RLIMIT_NPROC, &limit) == 0;
}

std::string withFewResources(const std::function<std::string()>& body, int openFiles, size_t stackBytes) {
    auto text = inChild([&] {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_NOFILE, &limit);
        // Only the soft limit is lowered. Descriptors inherited from the parent stay open and take
        // up numbers below the limit.
        limit.rlim_cur = static_cast<rlim_t>(openFiles);
        if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) {
            throw std::runtime_error(std::string("setrlimit: ") + std::strerror(errno));
        }
        // Carries the body in and its outcome out through the thread's single pointer. It lives on
        // this stack frame, which is valid because the thread is joined before the frame ends.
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
                // An exception leaving a thread's function would terminate the process, so it is
                // kept as text and thrown again after the join.
                c->failed = failure(*c->body, c->text);
                return nullptr;
            },
            &call);
        ::pthread_attr_destroy(&attributes);
        // pthread_create returns its error number and does not report through errno.
        if (started != 0) {
            throw std::runtime_error(std::string("pthread_create: ") + std::strerror(started));
        }
        ::pthread_join(thread, nullptr);
        if (!call.failed.empty()) {
            // The prefix is cut off because inChild() puts it back: "failed: x" is thrown as "x"
            // and answered as "failed: x".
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
    // Level 0 makes `name` and each further level a "d", so a depth of 2 gives name/d/d. Each step
    // works from the previous folder's descriptor, and that one is closed once the next is open.
    for (int level = 0; level <= depth && fd >= 0; ++level, step = "d") {
        // An existing folder makes this fail, so the chain never takes over one that was there
        // before.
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
    // Counts the "d" folders between the top and the current descriptor, and so how many must be
    // removed on the way up.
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
        // Removal fails on a folder that still holds something else. The climb then stops with
        // `depth` above 0, which also keeps the top folder from being removed below.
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
