// SPDX-License-Identifier: MIT
#include "support/ServerChild.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "agentbridge/socket/AgentSocketServer.h"
#include "diskcore/foundation/Error.h"

namespace agentbridge::testing {
namespace {

// Runs test code in forked children and talks to them through pipes. A server child reports over
// one pipe that it listens, or why it failed, and then waits on a second pipe, which the parent
// closes to stop it. A reader sees the end of a pipe only after all write ends are closed, so each
// side drops the ends it does not use. writeAll repeats after short writes and gives up on an
// error.
void writeAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

std::string readAll(int fd) {
    std::string text;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

[[noreturn]] void childMain(const std::string& path, int ready, int control) {
    // Atomic because handler calls can overlap, as when several clients sleep at once.
    std::atomic<int> calls{0};
    AgentSocketServer server;
    try {
        server.start(path, [&calls](AgentBridgeRequest request, AgentSocketServer::Reply reply) {
            int call = ++calls;
            const std::string& op = request.operation;
            if (op == "echo") {
                AgentJSON::Object members{{"operation", op}, {"payload", request.payload}};
                if (request.token) {
                    members.emplace("token", *request.token);
                }
                reply(AgentJSON(std::move(members)));
            } else if (op == "sleep") {
                std::this_thread::sleep_for(
                    std::chrono::duration<double>(request.payload.number().value_or(0)));
                reply(AgentJSON(AgentJSON::Object{{"slept", true}}));
            } else if (op == "big") {
                // The two quotes are part of the size: 10 gives 8 letters and 10 bytes of JSON
                // text. Without a number the default of 2 gives an empty string.
                size_t total = static_cast<size_t>(request.payload.int64().value_or(2));
                reply(AgentJSON(std::string(total - 2, 'x')));
            } else if (op == "count") {
                reply(AgentJSON(call));
            }
            // "silent" and anything else: no reply.
        });
    } catch (const diskcore::EngineError& error) {
        writeAll(ready, "error:" + error.message());
        ::_exit(1);
    }
    writeAll(ready, "ready");
    ::close(ready);
    char byte;
    // Blocks until read returns 0, which is when the parent has closed its end.
    while (::read(control, &byte, 1) > 0) {
    }
    server.stop();
    ::_exit(0);
}

}  // namespace

ServerChild::ServerChild(const std::string& path) {
    int ready[2];
    int control[2];
    if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(control, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    // The child must close its copy of the control pipe's write end; otherwise its own read would
    // not see the end.
    if (m_pid == 0) {
        ::close(ready[0]);
        ::close(control[1]);
        childMain(path, ready[1], control[0]);
    }
    ::close(ready[1]);
    ::close(control[0]);
    m_control = control[1];
    std::string status = readAll(ready[0]);
    ::close(ready[0]);
    // An empty status means that the child died without reporting. The destructor does not run
    // when a constructor throws, so the child is reaped here.
    if (status != "ready") {
        ::close(m_control);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
        throw std::runtime_error(status);
    }
}

ServerChild::~ServerChild() {
    if (m_pid > 0) {
        ::close(m_control);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
}

std::string runInChild(void (*body)(int out, const std::string& argument),
                       const std::string& argument) {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(out[0]);
        body(out[1], argument);
        ::_exit(0);
    }
    ::close(out[1]);
    // Read before waiting: a child whose output fills the pipe blocks until someone reads, so
    // waiting first could hang.
    std::string text = readAll(out[0]);
    ::close(out[0]);
    ::waitpid(pid, nullptr, 0);
    return text;
}

}  // namespace agentbridge::testing
