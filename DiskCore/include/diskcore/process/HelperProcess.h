// SPDX-License-Identifier: MIT
// A long-lived helper program that the application talks to over its
// standard input and output.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// One running helper, launched by the same rules as ChildProcessRunner: no
// shell, no argument, no inherited descriptor beyond its three standard
// streams, a process group of its own, standard error on the null device,
// SIGPIPE ignored in this process (so a write to a dead helper fails with
// EPIPE instead of ending the application). Standard input and output are
// pipes whose other ends this object holds, both close-on-exec and blocking.
//
// The object is used by one thread at a time. Destroying it stops the helper
// (see stop()).
class HelperProcess {
public:
    // Starts `executable` with no arguments and the caller's environment.
    // Throws EngineError::posix with the path when it cannot be launched.
    static std::unique_ptr<HelperProcess> launch(const std::string& executable);

    ~HelperProcess();
    HelperProcess(const HelperProcess&) = delete;
    HelperProcess& operator=(const HelperProcess&) = delete;

    pid_t pid() const { return m_pid; }
    // The write end of the helper's standard input (-1 once closed).
    int input() const { return m_input.get(); }
    // The read end of the helper's standard output.
    int output() const { return m_output.get(); }

    // True while the helper has not exited. Never reaps.
    bool isRunning() const;

    // Closes its standard input, sends SIGTERM to its group, waits up to
    // `killGrace` seconds for it to exit, then sends SIGKILL, and reaps it in
    // every case; closes its output. Idempotent; never throws. Returns the
    // seconds it waited.
    double stop(double killGrace = 1.0);

private:
    HelperProcess() = default;

    pid_t m_pid = -1;
    UniqueFd m_pidfd;
    UniqueFd m_input;
    UniqueFd m_output;
    bool m_reaped = false;
};

}  // namespace diskcore
