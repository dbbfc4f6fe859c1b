// SPDX-License-Identifier: MIT
// The list of every Claude Code and Codex transcript under a home folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/aisessions/AISessionRecord.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// How complete a walk was.
struct AISessionInventoryCoverage {
    std::vector<std::string> roots;          // the three roots, always, in walk-table order
    std::vector<std::string> existingRoots;  // plain folders that were walked
    std::vector<std::string> missingRoots;   // roots that do not exist
    int64_t visitedEntries = 0;
    int64_t unreadableCount = 0;  // roots, folders and entries whose status or listing failed
    int64_t skippedLinks = 0;     // links below the roots, and roots behind a link or not folders
    bool entryLimitReached = false;
    bool sessionLimitReached = false;

    // Anything unread, skipped or cut by a limit; missing roots alone are not.
    bool isPartial() const {
        return unreadableCount > 0 || skippedLinks > 0 || entryLimitReached || sessionLimitReached;
    }
    friend bool operator==(const AISessionInventoryCoverage&,
                           const AISessionInventoryCoverage&) = default;
};

struct AISessionInventoryReport {
    std::vector<AISessionRecord> sessions;  // newest first
    AISessionInventoryCoverage coverage;
    double elapsed = 0;  // seconds
    friend bool operator==(const AISessionInventoryReport&,
                           const AISessionInventoryReport&) = default;
};

class AISessionInventory {
public:
    struct Limits {
        int64_t maximumEntries = 1;
        int64_t maximumSessions = 1;
        // Values below 1 are raised to 1.
        Limits(int64_t entries, int64_t sessions)
            : maximumEntries(entries < 1 ? 1 : entries),
              maximumSessions(sessions < 1 ? 1 : sessions) {}
        friend bool operator==(const Limits&, const Limits&) = default;
    };
    // What the application uses.
    static Limits standardLimits() { return Limits(250'000, 20'000); }

    struct Configuration {
        std::string home;  // absolute
        Limits limits;
    };

    // The three roots under `home`: ".claude/projects" (Claude),
    // ".codex/sessions" (Codex) and ".codex/archived_sessions" (Codex,
    // archived).
    static std::vector<std::string> rootPaths(const std::string& home);

    // Walks the roots depth-first without following links (one lstat per
    // entry), records every regular "*.jsonl" file (extension ignoring case)
    // with the details of its head (AISessionDetails::read), stops at the
    // limits instead of failing, and returns the records newest first (equal
    // dates by path in the file manager's order, digit runs by value).
    // Everything that goes wrong is counted in the coverage. Throws only
    // CancelledError, polled before each listing and each entry. Blocking;
    // any thread; keeps no state.
    static AISessionInventoryReport discover(const Configuration& configuration,
                                             const CancellationToken& cancel);
};

}  // namespace diskcore
