// SPDX-License-Identifier: MIT
// Running tools for Mac Controls, the administrator batch, the module's error
// and the compact size text.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mactools {

class MacPlatform;

// The module's error: one sentence fragment, printed as it is.
class Failure : public std::exception {
public:
    explicit Failure(std::string description) : m_description(std::move(description)) {}
    const std::string& description() const noexcept { return m_description; }
    const char* what() const noexcept override { return m_description.c_str(); }

private:
    std::string m_description;
};

// What one tool run left: its exit status (-1 when it could not start or did
// not finish in time) and everything it printed on standard output and
// standard error together, invalid UTF-8 replaced by U+FFFD.
struct ShellResult {
    int32_t status = 0;
    std::string output;
    // The administrator prompt was dismissed by the owner.
    bool cancelled = false;
};

namespace Shell {

// Limits of every tool run: a hung or flooding tool must not keep Mac
// Controls busy. The administrator batch waits longer (the owner types a
// password first).
inline constexpr double kToolSeconds = 120;
inline constexpr double kAdminSeconds = 600;
inline constexpr std::size_t kOutputBytes = 16u << 20;

// Set by the application before any administrator step can run: the batch
// then asks through the desktop's authorisation dialog, never a terminal.
extern std::atomic<bool> inApp;

// Runs the program at the absolute `path` with `arguments` (no shell), its
// standard output and error merged, at most `seconds` and kOutputBytes kept
// (the rest is read and dropped). A program that cannot start gives status -1
// and the start error's text; one that runs out of time is stopped and gives
// status -1 and "<name> did not finish within N seconds". Never throws; any
// thread.
ShellResult run(const std::string& path, const std::vector<std::string>& arguments,
                double seconds = kToolSeconds);

// "rc=0; ( A ) || rc=1; ( B ) || rc=1; exit $rc": every command in its own
// subshell, the script failing when any did. Commands are inserted as they
// are: callers quote every word with `quoted`.
std::string adminScript(const std::vector<std::string>& commands);

// `word` in single quotes, an inner quote written as '\''.
std::string quoted(std::string_view word);

// The administrator batch through the platform (one password prompt for all
// commands). An empty list runs nothing and gives status 0.
ShellResult admin(MacPlatform& platform, const std::vector<std::string>& commands,
                  const std::string& prompt);

// Restarts each distinct name once through the platform; failures are
// ignored.
void restart(MacPlatform& platform, const std::vector<std::string>& names);

// The problem sentence of a failed administrator batch: the cancel sentence
// when the prompt was dismissed (or the output ends in "(-128)"), otherwise
// the output trimmed, cut after "execution error: " and without a trailing
// " (number)".
std::string adminProblem(const ShellResult& result);

inline constexpr std::string_view kCancelled =
    "Cancelled, so nothing that needs your password changed.";

// `text` without blanks, tabs and line breaks at both ends.
std::string trimmed(std::string_view text);

}  // namespace Shell

namespace Term {

// Whether progress on standard output uses colour: NO_COLOR present (even
// empty) says no; else CLICOLOR_FORCE says no when "0", yes otherwise; else
// whether standard output is a terminal. Decided once per process.
bool color();
// The rule above for given inputs (nullopt: the variable is absent).
bool colorFor(const std::optional<std::string>& noColor,
              const std::optional<std::string>& cliColorForce, bool outputIsTerminal);

// Decimal size text: "0 MB" for 0 or less, "%.0f MB" of at least 1 MB below
// 1 GB, else "%.1f GB".
std::string size(int64_t bytes);

}  // namespace Term

}  // namespace mactools
