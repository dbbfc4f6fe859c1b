// SPDX-License-Identifier: MIT
#include "support/FileHolder.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace diskcore::test {

// Keeps a file open in another process: the child reports its open over a pipe as '1' or '0' and
// then pauses, while the constructor blocks on that byte before returning.
FileHolder::FileHolder(const std::string& path) {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe failed");
    }
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls in the child.
        char byte = ::open(path.c_str(), O_RDONLY) >= 0 ? '1' : '0';
        (void)!::write(ready[1], &byte, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char byte = 0;
    const bool opened = m_pid > 0 && ::read(ready[0], &byte, 1) == 1 && byte == '1';
    ::close(ready[0]);
    if (!opened) {
        // A constructor that throws gets no destructor call, so the child is killed and reaped
        // here first.
        this->~FileHolder();
        throw std::runtime_error("the child could not open " + path);
    }
}

FileHolder::~FileHolder() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
}

}  // namespace diskcore::test
