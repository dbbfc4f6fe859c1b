// SPDX-License-Identifier: MIT
#include "diskcore/process/HelperProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <mutex>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "process/SpawnSetup.h"

// Starts a helper with pipes on its standard input and output, tells whether it still runs, and
// stops it. The object holds the parent's pipe ends, the pid and, where the kernel gives one, a
// pidfd. Checking never reaps, so the pid stays reserved until stop collects the child.
extern char** environ;

namespace diskcore {

namespace {

void ignoreSigpipe() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::pair<UniqueFd, UniqueFd> makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw EngineError::posix(errno);
    }
    return {UniqueFd(fds[0]), UniqueFd(fds[1])};
}

}  // namespace

std::unique_ptr<HelperProcess> HelperProcess::launch(const std::string& executable) {
    // Without this, writing to a helper that has gone would end this process instead of failing
    // with EPIPE.
    ignoreSigpipe();
    auto [inRead, inWrite] = makePipe();
    auto [outRead, outWrite] = makePipe();
    std::vector<std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        environment.emplace_back(*entry);
    }
    SpawnSetup setup;
    setup.connect(STDIN_FILENO, inRead.get(), O_RDONLY);
    setup.connect(STDOUT_FILENO, outWrite.get(), O_WRONLY);
    setup.connect(STDERR_FILENO, -1, O_WRONLY);
    setup.finish({});
    std::unique_ptr<HelperProcess> helper(new HelperProcess());
    helper->m_pid = setup.spawn(executable, {}, environment);
    long fd = ::syscall(SYS_pidfd_open, helper->m_pid, 0);
    if (fd >= 0) {
        helper->m_pidfd.reset(static_cast<int>(fd));
    }
    helper->m_input = std::move(inWrite);
    helper->m_output = std::move(outRead);
    return helper;
}

HelperProcess::~HelperProcess() { stop(); }

bool HelperProcess::isRunning() const {
    if (m_pid <= 0 || m_reaped) {
        return false;
    }
    siginfo_t info{};
    int rc = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
    if (rc != 0) {
        // An interrupted check counts as running; another error, such as ECHILD, means there is no
        // child left to wait for.
        return errno == EINTR;
    }
    // With WNOHANG and no exit to report, si_pid stays 0, which differs from m_pid and so means
    // running.
    return info.si_pid != m_pid;
}

double HelperProcess::stop(double killGrace) {
    // Once reaped, the pid may belong to another process, so a repeated stop, such as the
    // destructor's, must send no signal.
    if (m_pid <= 0 || m_reaped) {
        m_input.reset();
        m_output.reset();
        return 0;
    }
    double start = monotonicSeconds();
    m_input.reset();
    // Signals go out before reaping, while the pid (and so the group id)
    // cannot be reused.
    ::kill(-m_pid, SIGTERM);
    ::kill(m_pid, SIGTERM);
    while (isRunning()) {
        // With killGrace 2 and 0.5 s gone, left is 1.5 and the wait below is capped at 50 ms; a
        // grace of 0 kills on the first pass.
        double left = killGrace - (monotonicSeconds() - start);
        if (left <= 0) {
            ::kill(-m_pid, SIGKILL);
            ::kill(m_pid, SIGKILL);
            break;
        }
        if (m_pidfd.valid()) {
            pollfd fd{m_pidfd.get(), POLLIN, 0};
            ::poll(&fd, 1, static_cast<int>(std::ceil(std::min(left, 0.05) * 1000)));
        } else {
            ::usleep(5000);
        }
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    m_reaped = true;
    m_output.reset();
    return monotonicSeconds() - start;
}

}  // namespace diskcore
