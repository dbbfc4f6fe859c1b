// SPDX-License-Identifier: MIT
// curl run as this process's user or, through setpriv, as another local
// account (uid and gid 65534, no groups): the listener's view of a stranger.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace agentbridge::testing {

inline constexpr uid_t kStranger = 65534;

// The program's path on $PATH, if there.
inline std::optional<std::string> onPath(const std::string& name) {
    const char* path = ::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
        size_t end = folders.find(':', start);
        end = end == std::string::npos ? folders.size() : end;
        std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

// Why a stranger's client cannot be run here, or nothing when it can.
inline std::optional<std::string> strangerUnavailable() {
    if (::geteuid() != 0) {
        return "running a client as uid 65534 needs root";
    }
    if (!onPath("setpriv") || !onPath("curl")) {
        return "setpriv (util-linux) or curl is missing";
    }
    return std::nullopt;
}

// One curl run, started at construction; `finish` waits for it and returns
// what it printed ("-w %{http_code}": "000" when no answer came).
class CurlRun {
public:
    CurlRun(bool asStranger, const std::string& url, bool post) {
        std::vector<std::string> argv;
        if (asStranger) {
            argv = {*onPath("setpriv"), "--reuid=65534", "--regid=65534", "--clear-groups"};
        }
        argv.insert(argv.end(), {*onPath("curl"), "-q", "-s", "-o", "/dev/null", "-w",
                                 "%{http_code}", "-m", "10"});
        if (post) {
            argv.insert(argv.end(),
                        {"-X", "POST", "-H", "Content-Type: application/json", "--data", "{}"});
        }
        argv.push_back(url);
        int out[2];
        if (::pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        std::vector<char*> args;
        for (std::string& a : argv) {
            args.push_back(a.data());
        }
        args.push_back(nullptr);
        if (::posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), environ) != 0) {
            m_pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        m_out = out[0];
    }
    ~CurlRun() { finish(); }
    CurlRun(const CurlRun&) = delete;
    CurlRun& operator=(const CurlRun&) = delete;

    std::string finish() {
        char buffer[256];
        pollfd p{m_out, POLLIN, 0};
        while (m_out >= 0 && ::poll(&p, 1, 20000) > 0) {
            ssize_t got = ::read(m_out, buffer, sizeof buffer);
            if (got <= 0) {
                break;
            }
            m_printed.append(buffer, static_cast<size_t>(got));
        }
        if (m_out >= 0) {
            ::close(m_out);
            m_out = -1;
        }
        if (m_pid > 0) {
            int status = 0;
            ::waitpid(m_pid, &status, 0);
            m_pid = -1;
        }
        return m_printed;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_printed;
};

}  // namespace agentbridge::testing
