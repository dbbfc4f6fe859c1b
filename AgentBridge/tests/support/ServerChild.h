// SPDX-License-Identifier: MIT
// An agent socket server in a child process, for tests across processes.
#pragma once

#include <sys/types.h>

#include <string>

namespace agentbridge::testing {

// Forks a child that serves `path` with an AgentSocketServer whose handler
// acts by the request's operation:
//   "echo"    replies {"operation": op, "payload": payload, "token": token?}
//   "sleep"   sleeps payload seconds (a number), then replies {"slept": true}
//   "big"     replies a string of payload bytes of JSON text in all
//   "silent"  drops the reply (the connection closes without a line)
//   "count"   replies the number of handler calls so far (this one included)
// The constructor waits until the child listens, or throws with its error.
// The destructor stops the child and reaps it.
class ServerChild {
public:
    explicit ServerChild(const std::string& path);
    ~ServerChild();
    ServerChild(const ServerChild&) = delete;
    ServerChild& operator=(const ServerChild&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_control = -1;  // closing it tells the child to stop
};

// Runs `body` in a forked child and returns what it wrote to the given
// descriptor (the write end of a pipe) once it exits.
std::string runInChild(void (*body)(int out, const std::string& argument),
                       const std::string& argument);

}  // namespace agentbridge::testing
