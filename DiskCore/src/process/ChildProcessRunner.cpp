// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <mutex>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/process/VersionManagerShims.h"
#include "process/SpawnSetup.h"

extern char** environ;

namespace diskcore {

namespace {

constexpr std::size_t kChunk = 16384;
// Reads per stream and pass, so a flood of output cannot starve the checks of
// the deadline and the cancellation flag.
constexpr int kReadsPerPass = 16;
// How often the loop wakes to look at the cancellation flag.
constexpr double kCancelPollSeconds = 0.02;

void ignoreSigpipeOnce() {
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

struct Pipe {
    UniqueFd readEnd;
    UniqueFd writeEnd;
};

Pipe makePipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        throw EngineError::posix(errno);
    }
    return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

void setNonBlocking(int fd) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        throw EngineError::posix(errno);
    }
}

// The inherited environment with the shim switches and then the request's
// own changes applied; the last change of a name wins.
std::vector<std::string> buildEnvironment(const ProcessRequest& request) {
    std::vector<std::pair<std::string, std::optional<std::string>>> changes;
    auto manager = request.replaceEnvironment ? std::nullopt : VersionManagerShims::detect(request.executable);
    if (manager) {
        for (auto& [name, value] : VersionManagerShims::installSwitches(*manager)) {
            changes.emplace_back(name, value);
        }
    }
    changes.insert(changes.end(), request.environment.begin(), request.environment.end());

    auto changed = [&](std::string_view entry) {
        std::string_view name = entry.substr(0, entry.find('='));
        return std::any_of(changes.begin(), changes.end(),
                           [&](const auto& change) { return change.first == name; });
    };
    std::vector<std::string> result;
    for (char** entry = request.replaceEnvironment ? nullptr : environ; entry && *entry; ++entry) {
        if (!changed(*entry)) {
            result.emplace_back(*entry);
        }
    }
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const auto& [name, value] = changes[i];
        bool overriddenLater =
            std::any_of(changes.begin() + static_cast<long>(i) + 1, changes.end(),
                        [&](const auto& later) { return later.first == name; });
        if (value && !overriddenLater) {
            result.push_back(name + "=" + *value);
        }
    }
    return result;
}

// The launched child. Until it is reaped its pid (and so its process group id)
// cannot be reused, which is why every signal is sent before reaping. Leaving
// scope without reaping (an exception) kills the group and reaps.
class Child {
public:
    Child() = default;
    ~Child() {
        if (m_pid > 0 && !m_reaped) {
            signal(SIGKILL);
            reap();
        }
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    void adopt(pid_t pid) {
        m_pid = pid;
        long fd = ::syscall(SYS_pidfd_open, pid, 0);
        if (fd >= 0) {
            m_pidfd.reset(static_cast<int>(fd));
        }
    }

    int pidfd() const { return m_pidfd.get(); }

    void signal(int sig) const {
        ::kill(-m_pid, sig);
        ::kill(m_pid, sig);  // also when it left the group
    }

    // True once the child has exited; it stays waitable (WNOWAIT).
    bool hasExited() {
        siginfo_t info{};
        int rc = ::waitid(P_PID, static_cast<id_t>(m_pid), &info, WEXITED | WNOHANG | WNOWAIT);
        if (rc != 0) {
            // ECHILD: someone reaped it for us (SIGCHLD ignored process-wide).
            return errno != EINTR;
        }
        return info.si_pid == m_pid;
    }

    // Waits for the exit and collects the status; -1 when it was already
    // collected elsewhere.
    int reap() {
        m_reaped = true;
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0) {
            if (errno != EINTR) {
                return -1;
            }
        }
        return status;
    }

private:
    pid_t m_pid = -1;
    UniqueFd m_pidfd;
    bool m_reaped = false;
};

struct OutputStream {
    UniqueFd fd;
    std::string* kept = nullptr;
    bool* truncated = nullptr;
    std::size_t cap = 0;

    // Reads what the pipe holds now. Closes the stream at end of file (or on a
    // read error), so "no data yet" and "no more data" stay apart.
    void readAvailable(char* buffer) {
        for (int i = 0; i < kReadsPerPass && fd.valid(); ++i) {
            ssize_t n = ::read(fd.get(), buffer, kChunk);
            if (n > 0) {
                std::size_t room = cap - std::min(cap, kept->size());
                std::size_t keep = std::min(room, static_cast<std::size_t>(n));
                kept->append(buffer, keep);
                if (keep < static_cast<std::size_t>(n)) {
                    *truncated = true;
                }
                continue;
            }
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            }
            fd.reset();
        }
    }
};

struct InputStream {
    UniqueFd fd;
    std::string_view pending;

    void writeAvailable() {
        while (fd.valid() && !pending.empty()) {
            ssize_t n = ::write(fd.get(), pending.data(), std::min(pending.size(), kChunk));
            if (n > 0) {
                pending.remove_prefix(static_cast<std::size_t>(n));
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return;
            } else {
                fd.reset();  // EPIPE: the child closed its input
            }
        }
        fd.reset();
    }
};

int pollMilliseconds(double seconds) {
    return static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000.0));
}

// One run from the launch to the reaping: the child, its pipes and the state
// of a stop (terminate request, kill).
class Supervision {
public:
    Supervision(const ProcessRequest& request, const CancellationToken& cancel,
                ProcessResult& result)
        : m_request(request), m_cancel(cancel), m_result(result) {}

    // Makes the pipes and starts the child. Throws the launch failure.
    void launch() {
        if (m_request.outputDescriptor >= 0) {
            launchIntoDescriptor();
            return;
        }
        Pipe out = makePipe();
        std::optional<Pipe> err;
        if (m_request.errorStream == ErrorStream::capture) {
            err = makePipe();
        }
        std::optional<Pipe> in;
        if (m_request.input) {
            in = makePipe();
        }
        SpawnSetup setup;
        setup.connect(STDIN_FILENO, in ? in->readEnd.get() : -1, O_RDONLY);
        setup.connect(STDOUT_FILENO, out.writeEnd.get(), O_WRONLY);
        int errorTarget = -1;
        if (m_request.errorStream == ErrorStream::merge) {
            errorTarget = out.writeEnd.get();
        } else if (err) {
            errorTarget = err->writeEnd.get();
        }
        setup.connect(STDERR_FILENO, errorTarget, O_WRONLY);
        setup.dieWithCaller(m_request.diesWithCaller);
        setup.finish(m_request.workingDirectory);
        m_child.adopt(setup.spawn(m_request.executable, m_request.arguments, buildEnvironment(m_request)));
        m_start = monotonicSeconds();

        // The child holds its own copies now; ours must go so end of file
        // arrives.
        out.writeEnd.reset();
        m_streams.push_back({std::move(out.readEnd), &m_result.output, &m_result.outputTruncated,
                             m_request.maximumOutputBytes});
        if (err) {
            err->writeEnd.reset();
            m_streams.push_back({std::move(err->readEnd), &m_result.errorOutput,
                                 &m_result.errorTruncated, m_request.maximumErrorBytes});
        }
        if (in) {
            in->readEnd.reset();
            m_input.fd = std::move(in->writeEnd);
            m_input.pending = *m_request.input;
            setNonBlocking(m_input.fd.get());
        }
        for (OutputStream& stream : m_streams) {
            setNonBlocking(stream.fd.get());
        }
        m_hasDeadline = m_request.timeLimit.has_value();
        m_deadline = m_start + m_request.timeLimit.value_or(0);
    }

    // Starts the child writing both output streams to the caller's
    // descriptor: nothing to read, only the exit to wait for.
    void launchIntoDescriptor() {
        std::optional<Pipe> in;
        if (m_request.input) {
            in = makePipe();
        }
        SpawnSetup setup;
        setup.connect(STDIN_FILENO, in ? in->readEnd.get() : -1, O_RDONLY);
        setup.connect(STDOUT_FILENO, m_request.outputDescriptor, O_WRONLY);
        setup.connect(STDERR_FILENO, m_request.outputDescriptor, O_WRONLY);
        setup.dieWithCaller(m_request.diesWithCaller);
        setup.finish(m_request.workingDirectory);
        m_child.adopt(setup.spawn(m_request.executable, m_request.arguments, buildEnvironment(m_request)));
        m_start = monotonicSeconds();
        if (in) {
            in->readEnd.reset();
            m_input.fd = std::move(in->writeEnd);
            m_input.pending = *m_request.input;
            setNonBlocking(m_input.fd.get());
        }
        m_hasDeadline = m_request.timeLimit.has_value();
        m_deadline = m_start + m_request.timeLimit.value_or(0);
    }

    // Reads and writes until the child has exited and its pipes are at end
    // of file (or a leftover holder outlasts the drain grace), stopping it
    // on cancellation or at the deadline.
    void supervise() {
        std::vector<char> buffer(kChunk);
        while (true) {
            double now = monotonicSeconds();
            if (!m_exited && m_child.hasExited()) {
                m_exited = true;
                m_exitedAt = now;
                m_input.fd.reset();
            }
            applyStop(now);
            if (m_exited && (!hasOpenStreams() || now - m_exitedAt >= m_request.drainGrace)) {
                break;
            }
            waitForEvents(now);
            for (OutputStream& stream : m_streams) {
                stream.readAvailable(buffer.data());
            }
            m_input.writeAvailable();
        }
        // Whatever arrived between the last poll and the exit is still in
        // the pipes: take it before they close.
        for (OutputStream& stream : m_streams) {
            stream.readAvailable(buffer.data());
        }
    }

    // Collects the status. Throws CancelledError for a run stopped while
    // the caller's job was cancelled.
    void finish() {
        int status = m_child.reap();
        m_result.elapsed = monotonicSeconds() - m_start;
        if (status >= 0 && WIFSIGNALED(status)) {
            m_result.exitedBySignal = true;
            m_result.status = WTERMSIG(status);
        } else {
            m_result.status = status >= 0 ? WEXITSTATUS(status) : -1;
        }
        if (m_stopping) {
            if (m_cancel.isCancelled() || isShuttingDown()) {
                throw CancelledError();
            }
            m_result.timedOut = true;
        }
    }

private:
    bool isShuttingDown() const { return m_request.shutdown && m_request.shutdown->isCancelled(); }

    // The grace before SIGKILL: the shutdown's when the owner is going away.
    double killGrace() const {
        return isShuttingDown() ? std::min(m_request.killGrace, m_request.shutdownKillGrace)
                                : m_request.killGrace;
    }

    void applyStop(double now) {
        bool wantStop = m_cancel.isCancelled() || isShuttingDown() ||
                        (m_hasDeadline && now >= m_deadline);
        if (!m_exited && wantStop && !m_stopping) {
            m_child.signal(SIGTERM);
            m_stopping = true;
            m_termRequestedAt = now;
        }
        if (m_stopping && !m_killed && now - m_termRequestedAt >= killGrace()) {
            // Also after the leader exited: it is not reaped yet, so its
            // group id still names only what it left behind.
            m_child.signal(SIGKILL);
            m_killed = true;
        }
    }

    bool hasOpenStreams() const {
        return std::any_of(m_streams.begin(), m_streams.end(),
                           [](const OutputStream& s) { return s.fd.valid(); });
    }

    void waitForEvents(double now) {
        double wait = m_child.pidfd() >= 0 ? kCancelPollSeconds : 0.01;
        if (m_hasDeadline && !m_stopping) {
            wait = std::min(wait, m_deadline - now);
        }
        if (m_stopping && !m_killed) {
            wait = std::min(wait, m_termRequestedAt + killGrace() - now);
        }
        if (m_exited) {
            wait = std::min(wait, m_exitedAt + m_request.drainGrace - now);
        }
        std::vector<pollfd> fds;
        for (const OutputStream& stream : m_streams) {
            if (stream.fd.valid()) {
                fds.push_back({stream.fd.get(), POLLIN, 0});
            }
        }
        if (m_input.fd.valid()) {
            fds.push_back({m_input.fd.get(), POLLOUT, 0});
        }
        if (!m_exited && m_child.pidfd() >= 0) {
            fds.push_back({m_child.pidfd(), POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), pollMilliseconds(wait)) < 0 && errno != EINTR) {
            throw EngineError::posix(errno);
        }
    }

    const ProcessRequest& m_request;
    const CancellationToken& m_cancel;
    ProcessResult& m_result;
    // Declared before the streams: destroyed after them, so a child left
    // unreaped by an exception is killed and reaped with its pipes closed.
    Child m_child;
    std::vector<OutputStream> m_streams;
    InputStream m_input;
    double m_start = 0;
    bool m_hasDeadline = false;
    double m_deadline = 0;
    bool m_stopping = false;  // the terminate request went out
    double m_termRequestedAt = 0;
    bool m_killed = false;
    bool m_exited = false;
    double m_exitedAt = 0;
};

}  // namespace

const ChildProcessRunner& ChildProcessRunner::shared() {
    static const ChildProcessRunner runner;
    return runner;
}

ProcessResult ChildProcessRunner::run(const ProcessRequest& request,
                                      const CancellationToken& cancel) const {
    cancel.throwIfCancelled();
    ignoreSigpipeOnce();
    ProcessResult result;
    Supervision supervision(request, cancel, result);
    supervision.launch();
    supervision.supervise();
    supervision.finish();
    return result;
}

}  // namespace diskcore
