// SPDX-License-Identifier: MIT
// The six package managers whose caches are cleared by their own cleaners.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/process/TrustedPrograms.h"

namespace diskcore {

// One package manager: how to find it, how to ask where its cache lives, its
// cleaner and what that cleaner destroys. A plain value; compares by kind.
class PackageCacheTool {
public:
    enum class Kind { yarn, uv, npm, brew, pip, pnpm };

    // Tells whether a path is an executable regular file (links followed).
    using ExecutableTest = std::function<bool(const std::string& path)>;

    static constexpr double kQueryTimeLimit = 20;
    static constexpr std::size_t kQueryOutputCap = 262144;

    constexpr PackageCacheTool(Kind kind) : m_kind(kind) {}  // NOLINT: implicit by design

    // yarn, uv, npm, brew, pip, pnpm: the order of the rows on the page.
    static const std::array<PackageCacheTool, 6>& allCases();
    // Exactly the six raw values; anything else gives nullopt.
    static std::optional<PackageCacheTool> fromRawValue(std::string_view rawValue);

    Kind kind() const { return m_kind; }
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // "Homebrew" for brew, "pip3" for pip, the raw value otherwise.
    std::string_view title() const;
    std::string_view executableName() const;
    // The cleaner's arguments ("cache", "clean" for yarn, ...).
    std::vector<std::string> arguments() const;
    // The executable name and the cleaner arguments joined by single spaces;
    // shown to the owner, never parsed or run.
    std::string command() const;
    // The sentence shown before the cleaner runs.
    std::string_view consequence() const;
    // The arguments that make the tool print its cache folder.
    std::vector<std::string> cacheQueryArguments() const;
    // The variables the cache-location query adds for the home folder `home`
    // it asks about: HOME (the tools read their settings from there), and
    // each tool's switches that keep a question from writing anything there:
    // npm's log file and update notifier (npm_config_logs_max=0,
    // npm_config_update_notifier=false, which pnpm reads too), pip's version
    // check, yarn's self-update check and telemetry. The same for every tool.
    static std::vector<std::pair<std::string, std::string>> cacheQueryEnvironment(const std::string& home);

    // The folders searched for the executable, in order: the system folders
    // (/usr/local/bin, /usr/bin, /bin); home/.local/bin; for pnpm also
    // mise's shims and node LTS bin, home/Library/pnpm and (on Linux)
    // home/.local/share/pnpm; /opt/homebrew/bin, (on Linux)
    // /home/linuxbrew/.linuxbrew/bin; then the absolute entries of
    // `pathVariable` split at ":" in order (relative and empty entries
    // dropped; nullopt adds nothing). Duplicates are kept.
    std::vector<std::string> candidateFolders(const std::string& home,
                                              const std::optional<std::string>& pathVariable) const;

    // The first candidate folder + executable name that `isExecutable`
    // accepts and `trust` does not refuse, with the refused copies met
    // before it (a Homebrew prefix of another account, ...). Never fails.
    ProgramSearch search(const std::string& home, const std::optional<std::string>& pathVariable,
                         const ExecutableTest& isExecutable,
                         const TrustedPrograms::TrustTest& trust = TrustedPrograms::distrust) const;
    // The program search() found, or nullopt.
    std::optional<std::string> executable(const std::string& home,
                                          const std::optional<std::string>& pathVariable,
                                          const ExecutableTest& isExecutable,
                                          const TrustedPrograms::TrustTest& trust = TrustedPrograms::distrust) const;
    // As above with this process's PATH and the live file system. Any thread.
    std::optional<std::string> executable(const std::string& home) const;

    // Runs the cache-location query in `home` with cacheQueryEnvironment()
    // (20 s, 262,144 bytes, standard error merged) and returns the standardized last line of its output that
    // begins with "/". Throws "CacheCleaner" code 1 on a non-zero status, no
    // absolute line, "/" alone or a NUL character; the runner's errors
    // (CancelledError, code 2, launch failure) pass through unchanged.
    // Whether the folder exists is not checked. Blocks; any thread.
    std::string cacheDirectory(const std::string& executable, const std::string& home,
                               const CancellationToken& cancel,
                               const ProcessRunner& runner = ChildProcessRunner::shared()) const;

    // The cache folder named by a query's output; nullopt when no line
    // qualifies. Exposed for tests.
    static std::optional<std::string> cacheDirectoryFromOutput(std::string_view output);

    friend bool operator==(PackageCacheTool, PackageCacheTool) = default;

private:
    Kind m_kind;
};

}  // namespace diskcore
