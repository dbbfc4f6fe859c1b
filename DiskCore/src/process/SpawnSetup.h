// SPDX-License-Identifier: MIT
// The launch rules every child process of the engine follows: the standard
// streams connected as asked, every other descriptor closed, a process group
// of its own, no blocked signals and default dispositions, and a PATH of
// absolute folders only.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Error.h"
#include "process/CallerBoundSpawn.h"

namespace diskcore {

// Owns the spawn attributes and file actions for one launch.
class SpawnSetup {
public:
    SpawnSetup() {
        ::posix_spawn_file_actions_init(&m_actions);
        ::posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup() {
        ::posix_spawn_file_actions_destroy(&m_actions);
        ::posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    void connect(int childFd, int parentFd, int nullFlags) {
        m_redirects.push_back({childFd, parentFd, nullFlags});
        if (parentFd >= 0) {
            check(::posix_spawn_file_actions_adddup2(&m_actions, parentFd, childFd));
        } else {
            check(
                ::posix_spawn_file_actions_addopen(&m_actions, childFd, "/dev/null", nullFlags, 0));
        }
    }

    // The child is killed when the launching thread ends (see
    // spawnDyingWithCaller); the same rules, through fork and execve.
    void dieWithCaller(bool value) { m_diesWithCaller = value; }

    void finish(const std::string& workingDirectory) {
        m_workingDirectory = workingDirectory;
        if (!workingDirectory.empty()) {
            check(::posix_spawn_file_actions_addchdir_np(&m_actions, workingDirectory.c_str()));
        }
        check(::posix_spawn_file_actions_addclosefrom_np(&m_actions, 3));
        // A process group of its own, so a stop reaches everything it started;
        // no blocked signals and default dispositions (we ignore SIGPIPE).
        check(::posix_spawnattr_setflags(
            &m_attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
        check(::posix_spawnattr_setpgroup(&m_attributes, 0));
        sigset_t none;
        sigemptyset(&none);
        check(::posix_spawnattr_setsigmask(&m_attributes, &none));
        sigset_t defaults;
        sigemptyset(&defaults);
        for (int sig = 1; sig < 32; ++sig) {
            if (sig != SIGKILL && sig != SIGSTOP) {
                sigaddset(&defaults, sig);
            }
        }
        check(::posix_spawnattr_setsigdefault(&m_attributes, &defaults));
    }

    // `value` (a PATH) without its empty and relative entries, which would
    // make a child's own search (a "#!/usr/bin/env node" line) run whatever
    // lies below its working folder; nothing when no entry is left, so the
    // child's search falls back to the system's default folders.
    static std::optional<std::string> absoluteSearchPath(std::string_view value) {
        std::string kept;
        while (true) {
            std::size_t colon = value.find(':');
            std::string_view entry = value.substr(0, colon);
            if (entry.starts_with('/')) {
                kept += (kept.empty() ? "" : ":") + std::string(entry);
            }
            if (colon == std::string_view::npos) {
                break;
            }
            value.remove_prefix(colon + 1);
        }
        return kept.empty() ? std::nullopt : std::optional(kept);
    }

    pid_t spawn(const std::string& executable, const std::vector<std::string>& arguments,
                std::vector<std::string> environment) {
        for (auto entry = environment.begin(); entry != environment.end();) {
            if (!entry->starts_with("PATH=")) {
                ++entry;
            } else if (auto path = absoluteSearchPath(std::string_view(*entry).substr(5))) {
                *entry++ = "PATH=" + *path;
            } else {
                entry = environment.erase(entry);
            }
        }
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(executable.c_str()));
        for (const std::string& argument : arguments) {
            argv.push_back(const_cast<char*>(argument.c_str()));
        }
        argv.push_back(nullptr);
        std::vector<char*> envp;
        for (const std::string& entry : environment) {
            envp.push_back(const_cast<char*>(entry.c_str()));
        }
        envp.push_back(nullptr);
        if (m_diesWithCaller) {
            return spawnDyingWithCaller(executable, argv.data(), envp.data(), m_redirects,
                                        m_workingDirectory);
        }
        pid_t pid = -1;
        int rc = ::posix_spawn(&pid, executable.c_str(), &m_actions, &m_attributes,
                               argv.data(), envp.data());
        if (rc != 0) {
            throw EngineError::posix(rc, executable);
        }
        return pid;
    }

private:
    static void check(int rc) {
        if (rc != 0) {
            throw EngineError::posix(rc);
        }
    }

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
    std::vector<StreamRedirect> m_redirects;
    std::string m_workingDirectory;
    bool m_diesWithCaller = false;
};

}  // namespace diskcore
