// SPDX-License-Identifier: MIT
// The two procedures served to agents before they recommend changes.
#pragma once

#include <string_view>

namespace agentbridge::AgentProcedures {

// Name of the cleanup procedure and its text.
inline constexpr std::string_view kCleanupName = "free-up-space";
// Holds two fixed instruction texts as compile-time constants, each beside the name it is served
// under: one for freeing space, one for explaining growth. Adjacent literals are joined with
// nothing between them, so each piece but the last must keep its trailing space or two words run
// together.
inline constexpr std::string_view cleanup =
    "Start with zizarer_status, ask how much space is needed, and obtain a fresh scan of an "
    "approved root. "
    "Review largest folders and developer artifacts. Read cleanup suggestions and duplicates; "
    "retain at least "
    "one verified duplicate. Cache commands are guidance, never automatic actions. Attributed "
    "allocation is not "
    "guaranteed reclaim: shared extents (reflink copies), hard links, snapshots and open files can "
    "retain storage. "
    "Request only a small, explained set of scanned items. The owner must review and approve every "
    "removal in "
    "Zizarer. Prefer Trash; explain recovery and re-download/rebuild costs. Never request roots, "
    "standard home "
    "folders, sensitive data, or excluded paths. Verify free space after cleanup with a fresh "
    "scan.";

// Name of the growth procedure and its text.
inline constexpr std::string_view kGrowthName = "investigate-growth";
// Refers to the other procedure by the literal free-up-space, and to tools by their names. Nothing
// ties these words to kCleanupName or the tool catalogue at compile time, so a rename there has to
// be repeated in this text.
inline constexpr std::string_view growth =
    "Start with zizarer_status and zizarer_scan_history. Compare two saved scans of the same root "
    "with "
    "zizarer_changes, respecting incomplete-scan evidence. Explain dates and whether a diff is "
    "full-index or "
    "compact top-level history. Investigate the largest positive changes using a fresh scan and "
    "developer "
    "artifacts. Keep changes in attributed allocation separate from actual volume free space; "
    "shared extents, hard "
    "links and snapshots can change the relationship. Do not remove items while investigating. If "
    "cleanup is "
    "requested, follow the free-up-space procedure and use the native review queue.";

}  // namespace agentbridge::AgentProcedures
