// SPDX-License-Identifier: MIT
// The engine's one error type and its cancellation error.
#pragma once

#include <exception>
#include <string>
#include <string_view>

namespace diskcore {

// A failure of an engine operation: a domain word, a code and the full
// sentence the owner reads. File-format and store errors use the owning type's
// name as domain and code 1; POSIX failures use the domain "POSIX" and errno.
class EngineError : public std::exception {
public:
    EngineError(std::string domain, int code, std::string message);

    // A POSIX failure for `errnoValue`; an errno the platform has no name for
    // becomes EIO. The message is the system's description of the code.
    static EngineError posix(int errnoValue);

    // As `posix`, with the message "<path>: <description>" (the per-path form
    // used in scan error lists and command-line diagnostics).
    static EngineError posix(int errnoValue, std::string_view path);

    const std::string& domain() const noexcept { return m_domain; }
    int code() const noexcept { return m_code; }
    const std::string& message() const noexcept { return m_message; }
    const char* what() const noexcept override { return m_message.c_str(); }

    bool isPosix() const noexcept { return m_domain == kPosixDomain; }

    static constexpr std::string_view kPosixDomain = "POSIX";

private:
    std::string m_domain;
    int m_code;
    std::string m_message;
};

// Cancellation of the caller's job. Callers report it as nothing.
class CancelledError : public std::exception {
public:
    const char* what() const noexcept override { return "The operation was cancelled."; }
};

// The errno as reported to callers: a code the platform does not name is EIO.
int normalizedErrno(int errnoValue) noexcept;

// The system's description of an errno value ("Permission denied").
std::string errnoDescription(int errnoValue);

}  // namespace diskcore
