// SPDX-License-Identifier: MIT
// The engine's one way to run an outside program: arguments as a vector, no
// shell, an output cap, a time limit, cancellation, and a child that is
// always reaped.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// Where the child's standard error goes.
enum class ErrorStream {
    discard,  // the null device
    merge,    // the same pipe as standard output, counted against its cap
    capture,  // a pipe of its own, kept in ProcessResult::errorOutput
};

// One run of one program. Nothing here is ever interpreted by a shell.
struct ProcessRequest {
    // Absolute path of the program; it is run as is, never searched in PATH.
    std::string executable;
    // The arguments after argv[0] (argv[0] is `executable`).
    std::vector<std::string> arguments;
    // The child's working folder; empty keeps the caller's.
    std::string workingDirectory;
    // Changes to the inherited environment, applied in order: a value sets
    // the variable (replacing an inherited one), nullopt removes it. The
    // inherited environment is read at the launch; no other thread may call
    // setenv or unsetenv meanwhile.
    std::vector<std::pair<std::string, std::optional<std::string>>> environment;
    // When true, nothing is inherited: the child's environment is exactly
    // the entries of `environment` that carry a value (the last one of a
    // name wins), and no version-manager switch is added.
    bool replaceEnvironment = false;
    // Bytes written to the child's standard input, which is then closed;
    // nullopt connects standard input to the null device.
    std::optional<std::string> input;
    ErrorStream errorStream = ErrorStream::discard;
    // Seconds from the launch after which the child is asked to stop
    // (SIGTERM to its process group); nullopt means no limit. Zero or less
    // stops it at once.
    std::optional<double> timeLimit;
    // Seconds between the terminate request and SIGKILL; infinity never
    // kills (a cancelled program is then waited for until it exits).
    double killGrace = 1.0;
    // When 0 or more, the child's standard output and standard error both
    // write to this descriptor of the caller (a log file) instead of pipes;
    // nothing is read or kept, `errorStream` is ignored. The caller keeps it
    // open until `run` returns.
    int outputDescriptor = -1;
    // The stop of the caller's owner going away (quitting): once set, the
    // child is asked to stop (SIGTERM) and killed `shutdownKillGrace`
    // seconds later, whatever `killGrace` says. The run then throws
    // CancelledError as for a cancellation.
    std::optional<CancellationToken> shutdown;
    double shutdownKillGrace = 2.0;
    // Bytes of standard output (and merged standard error) kept; the rest
    // is read and dropped so the child never blocks on a full pipe.
    std::size_t maximumOutputBytes = 1 << 20;
    // Bytes of captured standard error kept.
    std::size_t maximumErrorBytes = 64 << 10;
    // After the program has exited, how long to keep reading pipes that a
    // process it left behind still holds open.
    double drainGrace = 1.0;
    // When true, the program is killed (SIGKILL) as soon as the thread that
    // called `run` ends, so it never outlives a caller that is killed
    // (PR_SET_PDEATHSIG, set between fork and exec; `run` waits on that
    // thread until the program is reaped, so only the death of the process
    // ends it early). Only the program itself is killed, not what it started.
    bool diesWithCaller = false;
};

struct ProcessResult {
    // The exit code, or the signal number when a signal ended the program
    // (then `exitedBySignal` is true).
    int status = 0;
    bool exitedBySignal = false;
    std::string output;
    bool outputTruncated = false;
    std::string errorOutput;
    bool errorTruncated = false;
    // The time limit passed while the program still ran, so it was asked to
    // stop; true even when it then exited by itself.
    bool timedOut = false;
    // Seconds from the launch until the program was reaped.
    double elapsed = 0;

    bool isSuccess() const { return !timedOut && !exitedBySignal && status == 0; }
};

// The interface callers hold, so tests can put a fake in its place.
class ProcessRunner {
public:
    virtual ~ProcessRunner() = default;

    // Runs the request to its end and returns what it printed.
    // Throws CancelledError when `cancel` is already set (nothing starts) or
    // becomes set during the run (the child is stopped and reaped first);
    // throws EngineError::posix with the program's path when it cannot be
    // launched (missing file, not executable, bad working folder). A non-zero
    // exit, a signal or a time-out are results, not errors. Any thread may
    // call; calls share no state.
    virtual ProcessResult run(const ProcessRequest& request,
                              const CancellationToken& cancel) const = 0;
};

// The real runner: posix_spawn (fork and execve for a request that
// diesWithCaller) into a process group of its own, pipes made with
// O_CLOEXEC, poll on the pipes and a pidfd, SIGTERM then SIGKILL to the
// group, and the child reaped on every path (also when an exception leaves
// the loop). SIGPIPE is ignored process-wide from the first run on, and reset
// to its default in every child. When the program is a version-manager shim,
// the shim's automatic installs are switched off in the child's environment
// (see VersionManagerShims); the request's own environment changes win.
class ChildProcessRunner final : public ProcessRunner {
public:
    static const ChildProcessRunner& shared();

    ProcessResult run(const ProcessRequest& request,
                      const CancellationToken& cancel) const override;
};

}  // namespace diskcore
