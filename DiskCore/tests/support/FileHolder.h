// SPDX-License-Identifier: MIT
// A child process that holds one file open, for the in-use checks' tests.
#pragma once

#include <sys/types.h>

#include <string>

namespace diskcore::test {

// Forks a child that opens `path` read-only and waits; the constructor
// returns once the file is open (throws std::runtime_error otherwise). The
// destructor kills and reaps the child.
class FileHolder {
public:
    explicit FileHolder(const std::string& path);
    ~FileHolder();
    FileHolder(const FileHolder&) = delete;
    FileHolder& operator=(const FileHolder&) = delete;

    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

}  // namespace diskcore::test
