// SPDX-License-Identifier: MIT
// A child program with pipes on its three standard streams.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zizarermcp::testing {

class Process {
public:
    // Starts argv[0] with `argv` and the environment `environment` (added to
    // this process's, "NAME=value"; "NAME=" with nothing removes NAME).
    Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment = {});
    ~Process();  // kills and reaps it if still running
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    void write(const std::string& bytes);
    void closeInput();
    // The next line of standard output without its line feed; nothing when
    // the output ends or `limit` passes first.
    std::optional<std::string> readLine(std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Waits for the exit; the status, or -1 when it was killed after `limit`.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(15));
    // Everything on standard error (after wait()).
    std::string errorText();
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    int m_err = -1;
    std::string m_outBuffer;
    bool m_exited = false;
    int m_status = -1;
};

}  // namespace zizarermcp::testing
