// SPDX-License-Identifier: MIT
// Lists the Claude Code and Codex transcripts under a home folder, as the AI
// Sessions page sees them.
//
//   ai_inventory [--home DIR] [--max-entries N] [--max-sessions N]
//
// One JSON object per line and record (path, provider, isArchived, project,
// sessionID, modifiedUnixSeconds, allocatedBytes, logicalBytes),
// then {"coverage":{…,"isPartial":…}} and {"elapsed":SECONDS}. The home
// defaults to $HOME, resolved.
//
// Exit codes: 0 listed (a partial coverage included), 2 bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/Paths.h"

namespace {

// Turns an optional folder and two optional limits into one discovery call and prints the result
// as JSON lines. The screen call in main may end the run first. Otherwise parse fills Options by
// way of Values, which keeps note of refused values, so main asks refused() before it looks at
// what parse returned. The discovery hands back a complete report before printing starts, so the
// records, the coverage and the elapsed time all come from that one report.
struct Options {
    std::string home;
    int64_t maximumEntries = 250'000;
    int64_t maximumSessions = 20'000;
};

// Reads the arguments strictly as pairs of switch and value, and a repeated switch overwrites the
// earlier value. False means an unknown switch or a missing value; a value that is itself
// unacceptable is left for the caller to find through values.refused().
bool parse(int argc, char** argv, Options& options, diskcore::cli::Values& values) {
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        // Steps onto the value, so the loop's own increment lands on the next switch. With "--home
        // DIR --max-entries", i reaches 3 while argc is 4, and the check above has already
        // returned false.
        std::string value = argv[++i];
        if (arg == "--home") {
            options.home = values.existing("--home", value, diskcore::cli::PathKind::folder);
        } else if (arg == "--max-entries") {
            // The range starts at 1, so 0 is not a way to ask for no limit.
            options.maximumEntries = values.whole("--max-entries", value, 1, INT64_MAX);
        } else if (arg == "--max-sessions") {
            options.maximumSessions = values.whole("--max-sessions", value, 1, INT64_MAX);
        } else {
            return false;
        }
    }
    return true;
}

// Adds the line break itself; the dumped text must contain none, or a reader taking one object per
// line would break.
void print(const diskcore::json::Json& value) {
    std::printf("%s\n", diskcore::json::dump(value, false).c_str());
}

}  // namespace

constexpr const char* kUsage = "usage: ai_inventory [--home DIR] [--max-entries N] [--max-sessions N]\n";

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage,
                                          "--home= --max-entries= --max-sessions=")) {
        return *exit;
    }
    Options options;
    diskcore::cli::Values values(argv[0]);
    const bool parsed = parse(argc, argv, options, values);
    // Comes before the parsed check, so a refused value decides the exit status even if a later
    // argument also made parse fail.
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (!parsed) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // An empty home means that --home was not given.
    const std::string home = options.home.empty() ? diskcore::paths::resolvedHomeDirectory()
                                                  : diskcore::paths::realPathOrSame(options.home);
    // The token is a temporary that nothing here keeps, so this program has no way to cancel the
    // discovery once it runs.
    auto report = diskcore::AISessionInventory::discover(
        {home,
         diskcore::AISessionInventory::Limits(options.maximumEntries, options.maximumSessions)},
        diskcore::CancellationToken());
    using diskcore::json::Json;
    for (const auto& record : report.sessions) {
        Json line{{"path", record.path},
                  {"provider", diskcore::rawValue(record.provider)},
                  {"isArchived", record.isArchived},
                  {"modifiedUnixSeconds", record.modified.unixSeconds()},
                  {"allocatedBytes", record.allocatedBytes},
                  {"logicalBytes", record.logicalBytes}};
        // These two are optional in a record, so they are added after the fixed keys.
        diskcore::json::setOptional(line, "project", record.project);
        diskcore::json::setOptional(line, "sessionID", record.sessionID);
        print(line);
    }
    const auto& c = report.coverage;
    print(Json{{"coverage",
                {{"roots", c.roots},
                 {"existingRoots", c.existingRoots},
                 {"missingRoots", c.missingRoots},
                 {"visitedEntries", c.visitedEntries},
                 {"unreadableCount", c.unreadableCount},
                 {"skippedLinks", c.skippedLinks},
                 {"entryLimitReached", c.entryLimitReached},
                 {"sessionLimitReached", c.sessionLimitReached},
                 {"isPartial", c.isPartial()}}}});
    print(Json{{"elapsed", report.elapsed}});
    return 0;
}
