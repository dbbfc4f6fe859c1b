// SPDX-License-Identifier: MIT
#include "larkspool/cli/Run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/foundation/Utf8.h"
#include "larkspool/archive/Receipt.h"
#include "larkspool/codex/CodexReader.h"
#include "larkspool/history/ClaudeReader.h"
#include "larkspool/history/PromptHistory.h"
#include "larkspool/records/MessageSpool.h"
#include "larkspool/time/Timestamp.h"

namespace larkspool {

namespace {

using diskcore::EngineError;

// Runs one export from parsed options to exit code. runSteps finds the two source folders, has
// collectSessions read transcripts and merge prompt histories into one sorted list, prints a
// report, then writes the zip archive and the optional receipt. Sessions travel in a Collected
// value, while a MessageSpool created in runSteps is shared by the readers, the history merge and
// the archive writer. Failures travel as EngineError up to run, which prints them and returns 1.
// The order matters: histories are merged before the date filter, and the report relies on the
// sort by start time.
[[noreturn]] void failRun(std::string message) {
    throw EngineError("larkspool", 1, std::move(message));
}

// Everything the readers gave, Claude Code first.
struct Collected {
    std::vector<Session> sessions;
    std::vector<SourceFile> sources;
    uint64_t skippedFiles = 0;

    // Moves the sessions and sources out of `result`, so the caller must not use it afterwards.
    // Results are appended in call order, which is what puts Claude Code first.
    void add(ReadResult&& result) {
        std::move(result.sessions.begin(), result.sessions.end(), std::back_inserter(sessions));
        std::move(result.sources.begin(), result.sources.end(), std::back_inserter(sources));
        skippedFiles += result.skippedFiles;
    }
};

// For paths shown in messages only. File calls keep the original bytes, since a sanitized path
// might no longer name the same file.
std::string display(const std::string& path) {
    return diskcore::utf8::sanitized(path);
}

// A POSIX error carries an errno value, which is turned into the system's wording; other errors
// already hold a finished message.
std::string errorText(const EngineError& error) {
    return error.isPosix() ? osErrorText(error.code()) : error.message();
}

// Avoids a doubled slash: both "/home/u" and "/home/u/" joined with ".codex" give
// "/home/u/.codex".
std::string joined(const std::string& folder, std::string_view name) {
    return folder.ends_with('/') ? folder + std::string(name) : folder + "/" + std::string(name);
}

// Looks variables up through the environment object instead of calling getenv, so a caller can
// supply its own values.
std::optional<std::string> homeFolder(const RunEnvironment& environment) {
    return diskcore::paths::homeFolder(diskcore::paths::sessionPackerHomeRule(), environment.variable);
}

// A folder given on the command line wins and is used as it stands. The home folder matters only
// without one, so a missing home is an error here and not at lookup time. runSteps resolves both
// roots whichever source is chosen.
std::string root(const std::optional<std::string>& given, const std::optional<std::string>& home,
                 std::string_view name) {
    if (given) {
        return *given;
    }
    if (!home) {
        failRun("Could not find a home directory. Pass --claude-dir and --codex-dir.");
    }
    return joined(*home, name);
}

// The command line has negative switches and the readers take positive ones, so each no-flag is
// inverted here. `since` arrives already parsed because the option itself is only text.
ReadOptions readOptions(const Cli& cli, std::optional<double> since) {
    ReadOptions options;
    options.maxMessageChars = cli.maxMessageChars;
    options.since = since;
    options.modifiedBefore = cli.modifiedBefore;
    options.includeSubagents = cli.includeSubagents;
    options.includeAssistant = !cli.noAssistant;
    options.redact = !cli.noRedact;
    options.includeHistory = !cli.noHistory;
    options.includeUsage = !cli.noUsage;
    return options;
}

// Creates `folder` and its missing ancestors (mode 0777 before the umask); an
// existing folder is accepted.
void createFolders(const std::string& folder) {
    // The search starts at index 1 so that the leading slash of an absolute path does not give an
    // empty prefix. "/a/b" tries "/a", then "/a/b"; the last round has no slash left, and substr
    // with npos takes the whole path.
    for (size_t end = folder.find('/', 1);; end = folder.find('/', end + 1)) {
        std::string prefix = folder.substr(0, end);
        if (::mkdir(prefix.c_str(), 0777) != 0 && errno != EEXIST) {
            throw EngineError::posix(errno);
        }
        if (end == std::string::npos) {
            break;
        }
    }
    // EEXIST from mkdir is also what a regular file of that name gives, so the end result is
    // checked to be a directory.
    struct stat st{};
    if (::stat(folder.c_str(), &st) != 0) {
        throw EngineError::posix(errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        throw EngineError::posix(EEXIST);
    }
}

// Writes the archive beside `output` and renames it into place (mode 0600),
// returning its size. Until then an earlier file at `output` stays whole, and
// a run that fails or is killed leaves no partial archive behind.
uint64_t writeArchiveFile(const std::string& output, const std::vector<Session>& sessions,
                          const ReadOptions& options, const MessageSpool* spool,
                          const Clock& clock) {
    try {
        size_t slash = output.rfind('/');
        if (slash != std::string::npos) {
            // "out/x.zip" needs "out", and "/x.zip" needs "/", because cutting at slash 0 would
            // leave an empty name. A bare file name has no slash and skips this step.
            createFolders(slash == 0 ? "/" : output.substr(0, slash));
        }
        struct stat st{};
        // Refuses a directory at the target before any archive work is done. A failed stat is fine
        // here, as the file normally does not exist yet.
        if (::stat(output.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            throw EngineError::posix(EISDIR);
        }
        diskcore::files::StagedFile staged(output, 0600);
        // ZipWriter takes ownership of the descriptor it is given, so it gets a duplicate. The
        // staged file keeps its own, which the fstat below still needs. Close-on-exec keeps the
        // duplicate out of child processes.
        diskcore::UniqueFd zipFd(::fcntl(staged.fd(), F_DUPFD_CLOEXEC, 0));
        if (!zipFd) {
            throw EngineError::posix(errno);
        }
        ZipWriter zip(std::move(zipFd));
        writeArchive(zip, sessions, options, spool, clock);
        // Measured through the open descriptor before publishing, so the size belongs to this
        // archive even if another process replaces the path later.
        if (::fstat(staged.fd(), &st) != 0) {
            throw EngineError::posix(errno);
        }
        staged.publish(diskcore::files::Publish::Replace);
        return static_cast<uint64_t>(st.st_size);
    } catch (const EngineError& error) {
        // Every EngineError from the steps above, including the bare errno ones, is rethrown with
        // the output path in it, so run can print the message alone.
        failRun(fmt::format("Could not write {}: {}", display(output), errorText(error)));
    }
}

// Expects a list that is not empty and is sorted by start, as runSteps passes it.
void printReport(std::ostream& out, const std::vector<Session>& sessions, bool list) {
    std::optional<double> earliest;
    double latest = 0.0;
    // Rows are indexed by the numeric value of SessionSource, columns hold sessions, prompts and
    // messages. A further source would need another row here and an entry in the loop below.
    uint64_t counts[2][3] = {};
    for (const Session& session : sessions) {
        // A start of 0 counts as unknown and gives way to the next session's start. Sorted starts
        // 0, 0, 500, 900 leave `earliest` at 0, 0, 500, 500.
        earliest = !earliest || *earliest == 0.0 ? session.startedAt
                                                 : std::fmin(*earliest, session.startedAt);
        latest = std::fmax(latest, session.lastActivity());
        auto* totals = counts[static_cast<size_t>(session.source)];
        totals[0] += 1;
        totals[1] += session.messages.prompts();
        totals[2] += session.messages.size();
    }
    out << fmt::format("\nFound {} spanning {} to {}\n", countText(sessions.size(), "session"),
                       formatDate(earliest.value_or(0.0)), formatDate(latest));
    for (SessionSource source : {SessionSource::ClaudeCode, SessionSource::Codex}) {
        auto* totals = counts[static_cast<size_t>(source)];
        if (totals[0] > 0) {
            out << fmt::format("  {:<12} {:>4} sessions  {:>6} prompts  {:>6} messages\n",
                               displayName(source), totals[0], totals[1], totals[2]);
        }
    }
    if (list) {
        for (const Session& session : sessions) {
            out << fmt::format("  {}  {:<11} {:>3}p  {}\n", formatDate(session.lastActivity()),
                               sourceName(session.source), session.messages.prompts(),
                               conversationTitle(session));
        }
    }
}

double latestActivity(const std::vector<Session>& sessions) {
    double latest = 0.0;
    for (const Session& session : sessions) {
        latest = std::fmax(latest, session.lastActivity());
    }
    return latest;
}

// Works on the combined list in place, so the readers must have filled it first. Codex also passes
// its thread names along, while Claude Code passes an empty index.
void mergeHistories(const Cli& cli, Collected& collected, const std::string& claudeRoot,
                    const std::string& codexRoot, const ReadOptions& options,
                    MessageSpool& spool, std::ostream& err) {
    HistoryMergeCounts total;
    auto add = [&](HistoryMergeCounts counts) {
        total.prompts += counts.prompts;
        total.prunedSessions += counts.prunedSessions;
    };
    if (cli.source != SourceChoice::Codex) {
        add(mergePromptHistory(collected.sessions, claudeRoot, SessionSource::ClaudeCode, {},
                               options, &spool));
    }
    if (cli.source != SourceChoice::Claude) {
        add(mergePromptHistory(collected.sessions, codexRoot, SessionSource::Codex,
                               readThreadNames(codexRoot), options, &spool));
    }
    if (total.prompts > 0) {
        err << fmt::format("Recovered {} from prompt history, rebuilding {}\n",
                           countText(total.prompts, "prompt"),
                           countText(total.prunedSessions, "pruned session"));
    }
}

// Reads both sources and the histories, then keeps the sessions active since
// options.since, ordered by their start.
Collected collectSessions(const Cli& cli, const ReadOptions& options, const std::string& claudeRoot,
                          const std::string& codexRoot, MessageSpool& spool,
                          const RunEnvironment& environment) {
    ReaderContext context{&spool, environment.hooks};
    Collected collected;
    if (cli.source != SourceChoice::Codex) {
        environment.err << "Reading Claude Code sessions from " << display(claudeRoot) << "\n";
        collected.add(readClaudeSessions(claudeRoot, options, context));
    }
    if (cli.source != SourceChoice::Claude) {
        environment.err << "Reading Codex sessions from " << display(codexRoot) << "\n";
        collected.add(readCodexSessions(codexRoot, options, context));
    }
    if (!cli.noHistory) {
        mergeHistories(cli, collected, claudeRoot, codexRoot, options, spool, environment.err);
    }
    std::vector<Session>& sessions = collected.sessions;
    if (options.since) {
        // Runs after the merge so that recovered prompts count towards a session's last activity.
        // A session last active exactly at the cutoff is kept.
        std::erase_if(sessions, [&](const Session& s) { return s.lastActivity() < *options.since; });
    }
    // The stable sort leaves sessions with equal starts in reading order, Claude Code before
    // Codex.
    std::stable_sort(sessions.begin(), sessions.end(), [](const Session& a, const Session& b) {
        return totalOrderLess(a.startedAt, b.startedAt);
    });
    return collected;
}

int runSteps(const Cli& cli, RunEnvironment& environment) {
    std::ostream& out = environment.out;
    std::optional<std::string> home = homeFolder(environment);
    std::optional<double> since;
    if (cli.since) {
        // The date is taken as midnight UTC, so "2024-05-01" is parsed as "2024-05-01T00:00:00Z".
        // A value that already has a time gets a second suffix and should not be passed.
        since = parseTimestamp(*cli.since + "T00:00:00Z");
        if (!since) {
            failRun(fmt::format("--since expects a YYYY-MM-DD date, got `{}`", *cli.since));
        }
    }
    std::string claudeRoot = root(cli.claudeDir, home, ".claude");
    std::string codexRoot = root(cli.codexDir, home, ".codex");
    ReadOptions options = readOptions(cli, since);
    // Declared before `collected` so that it is destroyed after it, as the sessions' messages are
    // parked in this spool.
    MessageSpool spool(environment.spoolFolder);
    Collected collected = collectSessions(cli, options, claudeRoot, codexRoot, spool, environment);
    const std::vector<Session>& sessions = collected.sessions;
    if (sessions.empty()) {
        // Finding nothing is an error unless a receipt was requested. Then the receipt still
        // records the sources and the skipped count, and the run succeeds.
        if (!cli.receipt) {
            failRun("No sessions were found. Check --claude-dir and --codex-dir, or widen --since.");
        }
        writeReceipt(*cli.receipt, sessions, collected.sources, collected.skippedFiles);
        out << "No sessions matched; wrote receipt.\n";
        return 0;
    }
    printReport(out, sessions, cli.list);
    if (cli.dryRun) {
        out << "\nDry run: nothing was written.\n";
        return 0;
    }
    // The default name carries the date of the newest activity, not today's date, and is relative
    // to the current folder.
    std::string output = cli.output.value_or(
        fmt::format("larkspool-{}.zip", formatDate(latestActivity(sessions))));
    uint64_t size = writeArchiveFile(output, sessions, options, &spool, environment.clock);
    uint64_t prompts = 0;
    for (const Session& session : sessions) {
        prompts += session.messages.prompts();
    }
    out << fmt::format("\nWrote {} ({}, {})\n", display(output), sizeText(size),
                       countText(prompts, "prompt"));
    if (cli.noRedact) {
        out << "Secrets were not masked: this archive was built with --no-redact.\n";
    }
    out << "Upload it to Tidemark without unzipping it.\n";
    if (cli.receipt) {
        // Comes after the archive is in place, so a failed archive write leaves no new receipt
        // behind.
        writeReceipt(*cli.receipt, sessions, collected.sources, collected.skippedFiles);
    }
    return 0;
}

}  // namespace

RunEnvironment RunEnvironment::process(std::ostream& out, std::ostream& err) {
    RunEnvironment environment{
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            return value ? std::optional<std::string>(value) : std::nullopt;
        },
        out, err};
    const char* temporary = std::getenv("TMPDIR");
    // Only an absolute TMPDIR is used. An unset, empty or relative one leaves the default spool
    // folder.
    if (temporary != nullptr && temporary[0] == '/') {
        environment.spoolFolder = temporary;
    }
    return environment;
}

// Turns EngineError into exit code 1; other exceptions pass through to the caller. Standard output
// is flushed first so that report text already printed comes before the error.
int run(const Cli& cli, RunEnvironment& environment) {
    try {
        return runSteps(cli, environment);
    } catch (const EngineError& error) {
        environment.out.flush();
        environment.err << "larkspool: " << error.message() << "\n";
        environment.err.flush();
        return 1;
    }
}

// Only adds an "s", so `word` must have a regular plural. Zero is plural: "0 sessions".
std::string countText(uint64_t count, std::string_view word) {
    return count == 1 ? fmt::format("{} {}", count, word) : fmt::format("{} {}s", count, word);
}

std::string sizeText(uint64_t bytes) {
    char text[64];
    double megabytes = static_cast<double>(bytes) / 1048576.0;
    // The switch to MB comes at 104857.6 bytes: 104857 bytes print as "102 KB" and 104858 as "0.1
    // MB".
    if (megabytes >= 0.1) {
        std::snprintf(text, sizeof text, "%.1f MB", megabytes);
    } else {
        std::snprintf(text, sizeof text, "%.0f KB", static_cast<double>(bytes) / 1024.0);
    }
    return text;
}

}  // namespace larkspool
