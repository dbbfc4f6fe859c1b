// SPDX-License-Identifier: MIT
#include "mactools/Shell.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>

#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/process/ProcessRunner.h"
#include "mactools/MacPlatform.h"

namespace mactools {

// Runs child processes and turns what comes back into text for a person to read, with helpers for
// shell quoting, administrator commands and terminal output. Shell::run reports a timeout or a
// standard exception as a ShellResult with status -1, so callers check the status. Administrator
// work goes through MacPlatform, and adminProblem then reduces a failed result to one message.
std::atomic<bool> Shell::inApp{false};

namespace {

std::string lastPathComponent(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string wholeSeconds(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", seconds);
    return text;
}

}  // namespace

ShellResult Shell::run(const std::string& path, const std::vector<std::string>& arguments,
                       double seconds) {
    diskcore::ProcessRequest request;
    request.executable = path;
    request.arguments = arguments;
    // Error output is merged into standard output, so a failing tool's own message ends up in
    // result.output.
    request.errorStream = diskcore::ErrorStream::merge;
    request.timeLimit = seconds;
    request.maximumOutputBytes = kOutputBytes;
    ShellResult result;
    try {
        auto run = diskcore::ChildProcessRunner::shared().run(request, diskcore::CancellationToken());
        if (run.timedOut) {
            result.status = -1;
            result.output = lastPathComponent(path) + " did not finish within " +
                            wholeSeconds(seconds) + " seconds";
            return result;
        }
        // A death by signal becomes 128 plus the signal number, as shells report it: signal 9
        // gives 137, distinct from a plain exit code of 9.
        result.status = run.exitedBySignal ? 128 + run.status : run.status;
        result.output = diskcore::utf8::sanitized(run.output);
    } catch (const diskcore::EngineError& error) {
        result.status = -1;
        result.output = error.message();
    } catch (const std::exception& error) {
        result.status = -1;
        result.output = error.what();
    }
    return result;
}

std::string Shell::adminScript(const std::vector<std::string>& commands) {
    // Each command gets its own subshell, so a cd or exit inside one doesn't reach the next, and a
    // failure is remembered without stopping the rest. Commands a and b give "rc=0; ( a ) || rc=1;
    // ( b ) || rc=1; exit $rc".
    std::string script = "rc=0";
    for (const auto& command : commands) {
        script += "; ( " + command + " ) || rc=1";
    }
    return script + "; exit $rc";
}

std::string Shell::quoted(std::string_view word) {
    std::string out = "'";
    for (char c : word) {
        // A single quote can't be escaped inside single quotes, so the word is closed, an escaped
        // quote added and the word reopened: it's becomes 'it'\''s'.
        if (c == '\'') {
            out += "'\\''";
        } else {
            out += c;
        }
    }
    return out + "'";
}

ShellResult Shell::admin(MacPlatform& platform, const std::vector<std::string>& commands,
                         const std::string& prompt) {
    if (commands.empty()) {
        return {};
    }
    return platform.admin(commands, prompt);
}

void Shell::restart(MacPlatform& platform, const std::vector<std::string>& names) {
    // The set drops duplicates, so a process named by several callers is restarted once.
    std::set<std::string> distinct(names.begin(), names.end());
    for (const auto& name : distinct) {
        platform.restartProcess(name);
    }
}

std::string Shell::trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\v\f";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) {
        return {};
    }
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string Shell::adminProblem(const ShellResult& result) {
    std::string text = trimmed(result.output);
    // AppleScript ends a user-cancelled error with (-128). The suffix test needs the trimmed text,
    // because a trailing newline would hide it.
    if (result.cancelled || (text.size() >= 6 && text.ends_with("(-128)"))) {
        return std::string(kCancelled);
    }
    constexpr std::string_view marker = "execution error: ";
    if (auto at = text.find(marker); at != std::string::npos) {
        text = text.substr(at + marker.size());
    }
    // With the marker cut off above, "0:5: execution error: Disk busy. (1)" ends up as "Disk
    // busy."
    static const std::regex trailingNumber(" \\(-?[0-9]+\\)$");
    return std::regex_replace(text, trailingNumber, "");
}

bool Term::colorFor(const std::optional<std::string>& noColor,
                    const std::optional<std::string>& cliColorForce, bool outputIsTerminal) {
    // Presence alone decides here; the value isn't looked at, and it outranks cliColorForce.
    if (noColor) {
        return false;
    }
    if (cliColorForce) {
        return *cliColorForce != "0";
    }
    return outputIsTerminal;
}

bool Term::color() {
    static const bool decided = [] {
        auto variable = [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        };
        return colorFor(variable("NO_COLOR"), variable("CLICOLOR_FORCE"), ::isatty(1) == 1);
    }();
    return decided;
}

std::string Term::size(int64_t bytes) {
    char text[64];
    if (bytes <= 0) {
        return "0 MB";
    }
    if (bytes < 1'000'000'000) {
        double mb = static_cast<double>(bytes) / 1e6;
        // Anything from 1 byte up to 1 MB shows as "1 MB", so a small item doesn't read as
        // nothing.
        std::snprintf(text, sizeof text, "%.0f MB", mb < 1 ? 1.0 : mb);
    } else {
        std::snprintf(text, sizeof text, "%.1f GB", static_cast<double>(bytes) / 1e9);
    }
    return text;
}

}  // namespace mactools
