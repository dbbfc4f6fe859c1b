// SPDX-License-Identifier: MIT
#include "process/CallerBoundSpawn.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/foundation/Error.h"

namespace diskcore {

namespace {

// Everything below runs in the forked child of a threaded process: only
// async-signal-safe calls, no allocation.

[[noreturn]] void fail(int report, int error) {
    while (::write(report, &error, sizeof error) < 0 && errno == EINTR) {
    }
    ::_exit(127);
}

void closeFrom(int first, int keep) {
    // close_range (Linux 5.9) when there, else one by one.
    if (keep > first && ::close_range(static_cast<unsigned>(first), static_cast<unsigned>(keep - 1), 0) == 0 &&
        ::close_range(static_cast<unsigned>(keep + 1), ~0u, 0) == 0) {
        return;
    }
    struct rlimit limit{};
    int last = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                   ? static_cast<int>(limit.rlim_cur)
                   : 65536;
    for (int fd = first; fd < last; ++fd) {
        if (fd != keep) {
            ::close(fd);
        }
    }
}

[[noreturn]] void becomeProgram(pid_t parent, int report, const char* executable, char* const argv[],
                                char* const envp[], const std::vector<StreamRedirect>& redirects,
                                const char* workingDirectory) {
    // First, so a caller that dies from here on takes the child with it; a
    // caller already gone has left it to another parent.
    if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0) {
        fail(report, errno);
    }
    if (::getppid() != parent) {
        ::_exit(127);
    }
    if (::setpgid(0, 0) != 0) {
        fail(report, errno);
    }
    for (const StreamRedirect& redirect : redirects) {
        if (redirect.parentFd == redirect.childFd) {
            // The descriptor is already in place: only keep it across exec.
            int flags = ::fcntl(redirect.childFd, F_GETFD);
            if (flags < 0 || ::fcntl(redirect.childFd, F_SETFD, flags & ~FD_CLOEXEC) != 0) {
                fail(report, errno);
            }
        } else if (redirect.parentFd >= 0) {
            if (::dup2(redirect.parentFd, redirect.childFd) < 0) {
                fail(report, errno);
            }
        } else {
            int fd = ::open("/dev/null", redirect.nullFlags);
            if (fd < 0) {
                fail(report, errno);
            }
            if (fd != redirect.childFd) {
                if (::dup2(fd, redirect.childFd) < 0) {
                    fail(report, errno);
                }
                ::close(fd);
            }
        }
    }
    if (workingDirectory[0] != '\0' && ::chdir(workingDirectory) != 0) {
        fail(report, errno);
    }
    closeFrom(3, report);
    struct sigaction defaults{};
    defaults.sa_handler = SIG_DFL;
    for (int sig = 1; sig < 32; ++sig) {
        if (sig != SIGKILL && sig != SIGSTOP) {
            ::sigaction(sig, &defaults, nullptr);
        }
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(executable, argv, envp);
    fail(report, errno);
}

}  // namespace

pid_t spawnDyingWithCaller(const std::string& executable, char* const argv[], char* const envp[],
                           const std::vector<StreamRedirect>& redirects,
                           const std::string& workingDirectory) {
    // The child reports a failed start through this pipe; a successful exec
    // closes it without a word.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0) {
        throw EngineError::posix(errno, executable);
    }
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        int error = errno;
        ::close(report[0]);
        ::close(report[1]);
        throw EngineError::posix(error, executable);
    }
    if (child == 0) {
        ::close(report[0]);
        becomeProgram(parent, report[1], executable.c_str(), argv, envp, redirects,
                      workingDirectory.c_str());
    }
    ::close(report[1]);
    int error = 0;
    ssize_t n;
    while ((n = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
    }
    ::close(report[0]);
    if (n == static_cast<ssize_t>(sizeof error)) {
        while (::waitpid(child, nullptr, 0) < 0 && errno == EINTR) {
        }
        throw EngineError::posix(error, executable);
    }
    return child;
}

}  // namespace diskcore
