// SPDX-License-Identifier: MIT
// Filter and sort of 20,000 AI session records, as the page runs them on the
// interface thread:   ai_session_list_bench [rounds]
// Prints the slowest of the rounds for each search and order.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Date.h"
#include "model/aiSessions/AISessionSort.h"

// Fills a vector with synthetic session records derived from the loop index alone, so each run
// sorts the same data. The vector is then passed to filteredIndices once per round for every
// pairing of search and order, with only that call between the two clock readings. The row count
// printed beside each time comes from the last round.
int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: ai_session_list_bench [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int rounds = argc > 1 ? static_cast<int>(values.whole("ROUNDS", argv[1], 1, 100'000)) : 5;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    std::vector<diskcore::AISessionRecord> sessions;
    for (int i = 0; i < 20'000; ++i) {
        diskcore::AISessionRecord r;
        r.provider =
            i % 3 ? diskcore::AISessionProvider::claude : diskcore::AISessionProvider::codex;
        r.path = "/home/me/.claude/projects/-home-me-work-project" + std::to_string(i % 200) + "/" +
                 std::to_string(100000000 + i * 7919 % 1000003) +
                 "-aaaa-bbbb-cccc-dddddddddddd.jsonl";
        r.project = "/home/me/work/project" + std::to_string(i % 200);
        r.sessionID = std::to_string(i) + "-5f1c2a9e-8b7d-4c1e-9a3f";
        // The multiplier shares no factor with 20000, so each record gets its own minute, in
        // scattered order: i = 1 gives minute 4729. The int product peaks at 2,094,475,271, and
        // would overflow from i = 20506.
        r.modified = diskcore::Date{700'000'000.0 + (i * 104729 % 20000) * 60.0};
        r.allocatedBytes = (i * 2654435761u % 100000) * 512;
        sessions.push_back(std::move(r));
    }
    // "project17" also occurs in project170 to project179: 11 of the 200 folders, 1,100 records.
    for (const char* search : {"", "project17", "zzz-no-match"}) {
        for (auto sort : zizarer::allAISessionSorts) {
            double worst = 0;
            size_t rows = 0;
            for (int round = 0; round < rounds; ++round) {
                double start = diskcore::monotonicSeconds();
                rows = zizarer::filteredIndices(sessions, search, sort).size();
                worst = std::max(worst, diskcore::monotonicSeconds() - start);
            }
            std::printf("search \"%s\" sort %s: %zu rows, worst %.1f ms\n", search,
                        std::string(zizarer::rawValue(sort)).c_str(), rows, worst * 1000.0);
        }
    }
    return 0;
}
