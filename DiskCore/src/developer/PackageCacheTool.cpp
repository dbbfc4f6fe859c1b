// SPDX-License-Identifier: MIT
#include "diskcore/developer/PackageCacheTool.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "diskcore/developer/PackageCacheCleanerError.h"
#include "diskcore/developer/PackageToolCommand.h"
#include "diskcore/foundation/Paths.h"
#include "support/Whitespace.h"

namespace diskcore {

namespace {

// Describes six package managers as data and uses that to find their programs, build their cleanup
// commands and ask them where their cache lies. The accessors read one fixed row per tool, so
// adding a tool means extending the row table, its switch and allCases together. A caller first
// locates the program through a search over candidate folders, then passes its path to
// cacheDirectory, which runs the tool's query and accepts an absolute folder from the output or
// throws. Nothing here runs the cleanup command itself; it is only handed out as arguments or
// text.
struct ToolRow {
    std::string_view rawValue;
    std::string_view title;
    std::string_view executableName;
    std::vector<std::string> cleaner;
    std::vector<std::string> cacheQuery;
};

constexpr std::string_view kDownloadConsequence =
    "Permanently clears downloaded packages and cache records. Future installs may need the "
    "network; unavailable versions cannot be recovered from Trash.";

// The rows hold vectors and so can't be constexpr; as function-local statics they are built once,
// on first use, with initialization that is thread-safe by the language. The reference stays valid
// afterwards, which lets the accessors return views into it.
const ToolRow& row(PackageCacheTool::Kind kind) {
    using Kind = PackageCacheTool::Kind;
    static const ToolRow yarn{"yarn", "yarn", "yarn", {"cache", "clean"}, {"cache", "dir"}};
    static const ToolRow uv{"uv", "uv", "uv", {"cache", "clean"}, {"cache", "dir"}};
    static const ToolRow npm{
        "npm", "npm", "npm", {"cache", "clean", "--force"}, {"config", "get", "cache"}};
    static const ToolRow brew{"brew", "Homebrew", "brew", {"cleanup", "-s"}, {"--cache"}};
    // The stored value and the program name differ here: the raw value is "pip" while the program
    // run is pip3.
    static const ToolRow pip{"pip", "pip3", "pip3", {"cache", "purge"}, {"cache", "dir"}};
    static const ToolRow pnpm{"pnpm", "pnpm", "pnpm", {"store", "prune"}, {"store", "path"}};
    switch (kind) {
        case Kind::yarn:
            return yarn;
        case Kind::uv:
            return uv;
        case Kind::npm:
            return npm;
        case Kind::brew:
            return brew;
        case Kind::pip:
            return pip;
        case Kind::pnpm:
            return pnpm;
    }
    // Satisfies the compiler for a value outside the six cases; a new kind without a case above
    // would silently act as yarn.
    return yarn;
}

}  // namespace

// The order here is the order in which callers see the tools. fromRawValue searches this array, so
// a kind left out of it can't be found by its raw value, and the array size has to grow with it.
const std::array<PackageCacheTool, 6>& PackageCacheTool::allCases() {
    static constexpr std::array<PackageCacheTool, 6> tools{Kind::yarn, Kind::uv,  Kind::npm,
                                                           Kind::brew, Kind::pip, Kind::pnpm};
    return tools;
}

// Compares exactly, including case, against the raw value and not the title: "brew" and "pip" are
// found, "Homebrew" and "pip3" give nullopt.
std::optional<PackageCacheTool> PackageCacheTool::fromRawValue(std::string_view rawValue) {
    for (PackageCacheTool tool : allCases()) {
        if (tool.rawValue() == rawValue) {
            return tool;
        }
    }
    return std::nullopt;
}

std::string_view PackageCacheTool::rawValue() const {
    return row(m_kind).rawValue;
}
std::string_view PackageCacheTool::title() const {
    return row(m_kind).title;
}
std::string_view PackageCacheTool::executableName() const {
    return row(m_kind).executableName;
}
std::vector<std::string> PackageCacheTool::arguments() const {
    return row(m_kind).cleaner;
}
std::vector<std::string> PackageCacheTool::cacheQueryArguments() const {
    return row(m_kind).cacheQuery;
}

// One list serves the six tools, as a variable meant for one is of no interest to the others. The
// aim is a query that reports a path without leaving files behind. PackageToolCommand::run adds
// these after its own fixed variables.
std::vector<std::pair<std::string, std::string>> PackageCacheTool::cacheQueryEnvironment(
    const std::string& home) {
    return {
        {"HOME", home},
        // npm writes a debug log under ~/.npm/_logs for every command, and
        // its update notifier's state beside it.
        {"npm_config_logs_max", "0"},
        {"npm_config_update_notifier", "false"},
        // pip's check for a newer pip keeps its state in its cache.
        {"PIP_DISABLE_PIP_VERSION_CHECK", "1"},
        // yarn 1 notes its last update check in ~/.yarnrc; later yarns keep
        // telemetry state in the home.
        {"YARN_DISABLE_SELF_UPDATE_CHECK", "true"},
        {"YARN_ENABLE_TELEMETRY", "0"},
    };
}

// Joins program and arguments with single spaces and no quoting, which works because the table's
// arguments contain no spaces. For npm the result is "npm cache clean --force".
std::string PackageCacheTool::command() const {
    std::string text(executableName());
    for (const std::string& argument : arguments()) {
        text += ' ';
        text += argument;
    }
    return text;
}

std::string_view PackageCacheTool::consequence() const {
    switch (m_kind) {
        case Kind::uv:
            return "Permanently clears uv’s cache using uv’s locking and link rules. Future "
                   "installs may download or rebuild packages.";
        case Kind::brew:
            return "Permanently removes cached downloads, old installed versions, stale logs and "
                   "temporary files. Homebrew may also remove unused installed dependencies. "
                   "Rollback versions and offline installers may be lost.";
        case Kind::pnpm:
            return "Permanently prunes unreferenced packages from pnpm’s store. Installed project "
                   "dependencies remain; future installs may download packages again.";
        // These three have no special effects to describe and share the general text after the
        // switch.
        case Kind::yarn:
        case Kind::npm:
        case Kind::pip:
            break;
    }
    return kDownloadConsequence;
}

// Builds the search list in order of preference: system folders, the user's own bin folder, extra
// places for pnpm, the Homebrew prefixes, and last the entries of PATH. Duplicates are kept, and
// whether a folder exists is not checked here.
std::vector<std::string> PackageCacheTool::candidateFolders(
    const std::string& home, const std::optional<std::string>& pathVariable) const {
    // The system's own folders first: a program there is root's.
    std::vector<std::string> folders = TrustedPrograms::systemFolders();
    folders.push_back(paths::appending(home, ".local/bin"));
    // pnpm is often installed through a version manager or its own installer, so its program may
    // lie outside the common folders.
    if (m_kind == Kind::pnpm) {
        folders.push_back(paths::appending(home, ".local/share/mise/shims"));
        folders.push_back(paths::appending(home, ".local/share/mise/installs/node/lts/bin"));
        folders.push_back(paths::appending(home, "Library/pnpm"));
        // pnpm's own installer puts it here on Linux (PNPM_HOME).
        folders.push_back(paths::appending(home, ".local/share/pnpm"));
    }
    folders.insert(folders.end(), {"/opt/homebrew/bin",
                                   // Homebrew on Linux, often another account's prefix.
                                   "/home/linuxbrew/.linuxbrew/bin"});
    if (pathVariable) {
        std::string_view rest = *pathVariable;
        while (true) {
            std::size_t colon = rest.find(':');
            std::string_view entry = rest.substr(0, colon);
            // Empty and relative entries are dropped, since they would depend on the current
            // folder; an empty PATH entry traditionally means just that folder. ":/usr/bin:bin"
            // adds /usr/bin alone.
            if (!entry.empty() && entry.front() == '/') {
                folders.emplace_back(entry);
            }
            // The last entry has no colon after it and was handled above, so the loop ends here
            // rather than at an empty rest.
            if (colon == std::string_view::npos) {
                break;
            }
            rest.remove_prefix(colon + 1);
        }
    }
    return folders;
}

// Gives the full search result; the executable overloads build on it and keep only the program
// path.
ProgramSearch PackageCacheTool::search(const std::string& home,
                                       const std::optional<std::string>& pathVariable,
                                       const ExecutableTest& isExecutable,
                                       const TrustedPrograms::TrustTest& trust) const {
    return TrustedPrograms::find(executableName(), candidateFolders(home, pathVariable), isExecutable,
                                 trust);
}

std::optional<std::string> PackageCacheTool::executable(
    const std::string& home, const std::optional<std::string>& pathVariable,
    const ExecutableTest& isExecutable, const TrustedPrograms::TrustTest& trust) const {
    return search(home, pathVariable, isExecutable, trust).program;
}

std::optional<std::string> PackageCacheTool::executable(const std::string& home) const {
    const char* path = std::getenv("PATH");
    // The value is copied into a string at once because the buffer behind getenv may change with a
    // later change to the environment. An unset PATH becomes nullopt, and the fixed folders are
    // still searched.
    return executable(home, path ? std::optional<std::string>(path) : std::nullopt,
                      TrustedPrograms::isExecutableFile);
}

// Picks the cache folder out of output that may also hold warnings. Lines that don't start with a
// slash after trimming are passed over, so "warning: old config\n/home/me/.cache/pip\n" gives
// /home/me/.cache/pip, and output without an absolute line gives nullopt.
std::optional<std::string> PackageCacheTool::cacheDirectoryFromOutput(std::string_view output) {
    std::optional<std::string_view> found;
    while (!output.empty()) {
        std::size_t newline = output.find('\n');
        std::string_view line = trimmedWhitespace(output.substr(0, newline));
        if (!line.empty() && line.front() == '/') {
            // The view stays valid as the loop goes on, since remove_prefix moves the window over
            // the text and leaves the characters in place.
            found = line;  // the last absolute line wins
        }
        if (newline == std::string_view::npos) {
            break;
        }
        output.remove_prefix(newline + 1);
    }
    // "/" would name the whole disk as a cache, and a NUL would cut the path short in C calls.
    // This tests just the line that won: a final "/" gives nullopt even if a usable path came
    // before it.
    if (!found || *found == "/" || found->find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    return paths::standardized(*found);
}

// Runs the query in the home folder and throws the same error for a failing exit status as for
// output without a usable path, so a returned string is a real answer from the tool. A timeout,
// cancellation or launch failure passes through from run.
std::string PackageCacheTool::cacheDirectory(const std::string& executable, const std::string& home,
                                             const CancellationToken& cancel,
                                             const ProcessRunner& runner) const {
    PackageToolCommandResult result =
        PackageToolCommand::run(executable, cacheQueryArguments(), home, kQueryTimeLimit,
                                kQueryOutputCap, false, true, cancel, cacheQueryEnvironment(home), runner);
    if (result.status != 0) {
        throw PackageCacheCleanerError::noAbsoluteCacheDirectory();
    }
    std::optional<std::string> folder = cacheDirectoryFromOutput(result.output);
    if (!folder) {
        throw PackageCacheCleanerError::noAbsoluteCacheDirectory();
    }
    return *folder;
}

}  // namespace diskcore
