// SPDX-License-Identifier: MIT
#include "support/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <map>
#include <stdexcept>

// Declared outside the namespace so that it names the C library's variable and not a new one.
extern char** environ;

namespace zizarermcp::testing {

Process::Process(const std::vector<std::string>& argv,
                 const std::vector<std::string>& environment) {
    // Makes a write to a child that has exited return an error instead of ending the test process.
    // It applies to the whole process, and children inherit it.
    std::signal(SIGPIPE, SIG_IGN);
    int in[2], out[2], err[2];
    // O_CLOEXEC keeps these descriptors out of other children. A stray copy of in[1] would keep
    // this child from seeing the end of its input after closeInput(). The dup2 actions below yield
    // copies on 0, 1 and 2 without the flag.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC)) {
        throw std::runtime_error("pipe failed");
    }
    // A map holds one value per name, so a given entry overrides the inherited one instead of
    // appearing beside it.
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        env[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const std::string& entry : environment) {
        size_t eq = entry.find('=');
        // For "HOME=" the sign is at 4 and the size is 5, so 4 + 1 matches and the name is
        // removed. For "A=b" 1 + 1 is not 3, and the value is set.
        if (eq + 1 == entry.size()) {
            env.erase(entry.substr(0, eq));
        } else {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    std::vector<std::string> envStrings;
    for (const auto& [k, v] : env) {
        envStrings.push_back(k + "=" + v);
    }
    std::vector<char*> envp;
    // The pointers refer into envStrings, so they are taken only once it is complete; a later
    // push_back could move the strings.
    for (std::string& s : envStrings) {
        envp.push_back(s.data());
    }
    envp.push_back(nullptr);
    std::vector<std::string> args = argv;
    std::vector<char*> argp;
    for (std::string& s : args) {
        argp.push_back(s.data());
    }
    argp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // posix_spawn does not search PATH, so argv[0] must be a path. It returns the error number
    // directly.
    int rc = ::posix_spawn(&m_pid, argp[0], &actions, nullptr, argp.data(), envp.data());
    // The parent then closes the child's pipe ends, even after a failed start. If it kept out[1]
    // open, readLine() would never see the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        throw std::runtime_error("cannot start " + argv[0]);
    }
    m_in = in[1];
    m_out = out[0];
    m_err = err[0];
}

Process::~Process() {
    // A child already reaped by wait() is skipped, because its process id may belong to another
    // process by now.
    if (!m_exited && m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    for (int fd : {m_in, m_out, m_err}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void Process::write(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(m_in, bytes.data() + done, bytes.size() - done);
        // On an error the remaining bytes are dropped without a report; the caller notices through
        // missing output.
        if (n <= 0) {
            return;
        }
        done += static_cast<size_t>(n);
    }
}

void Process::closeInput() {
    if (m_in >= 0) {
        ::close(m_in);
        m_in = -1;
    }
}

// Text beyond the first line stays in m_outBuffer: if one read brings "a\nb\n", this call returns
// "a" and the next returns "b" without reading. A last piece without a line feed is not returned.
std::optional<std::string> Process::readLine(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    for (;;) {
        size_t feed = m_outBuffer.find('\n');
        if (feed != std::string::npos) {
            std::string line = m_outBuffer.substr(0, feed);
            m_outBuffer.erase(0, feed + 1);
            return line;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return std::nullopt;
        }
        pollfd p{m_out, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the remaining time is
        // worked out again and ends the loop once used up.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buffer[65536];
        ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n <= 0) {
            return std::nullopt;
        }
        m_outBuffer.append(buffer, static_cast<size_t>(n));
    }
}

int Process::wait(std::chrono::milliseconds limit) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (!m_exited) {
        int status = 0;
        // WNOHANG lets the loop check the deadline between tries 5 ms apart. Once the child is
        // reaped, later calls return the stored status at once.
        pid_t done = ::waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_exited = true;
            // A child ended by a signal has no exit code and also gives -1.
            m_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            break;
        }
        if (std::chrono::steady_clock::now() >= end) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
            m_exited = true;
            m_status = -1;
            break;
        }
        ::usleep(5000);
    }
    return m_status;
}

std::string Process::errorText() {
    std::string text;
    // Non-blocking mode ends the loop when the pipe is empty, even if some process still holds the
    // write end. What is read is consumed, so a second call does not return it again.
    int flags = ::fcntl(m_err, F_GETFL);
    ::fcntl(m_err, F_SETFL, flags | O_NONBLOCK);
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(m_err, buffer, sizeof buffer)) > 0) {
        text.append(buffer, static_cast<size_t>(n));
    }
    return text;
}

}  // namespace zizarermcp::testing
