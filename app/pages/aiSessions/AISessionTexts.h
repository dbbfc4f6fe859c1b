// SPDX-License-Identifier: MIT
// The texts of the AI Sessions page that are worked out from the inventory:
// card values and captions, the list's lines, the notices and the coverage
// sheet's counts. Pure; any thread (location lines read $HOME).
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/aisessions/AISessionRecord.h"
#include "diskcore/foundation/Date.h"

namespace zizarer::AISessionTexts {

// One summary card: its value and caption.
struct Metric {
    std::string value;
    std::string caption;
    friend bool operator==(const Metric&, const Metric&) = default;
};

// The four cards, in order ON DISK, CLAUDE, CODEX, CODEX ARCHIVE: the
// allocated bytes of all, of Claude's and of Codex's sessions (archived
// ones included), then the count of archived sessions.
std::array<Metric, 4> summary(const std::vector<diskcore::AISessionRecord>& sessions);

// The row title: the last component of the project folder (its location
// text when that is empty), or "Unknown project".
std::string projectName(const diskcore::AISessionRecord& record);
// The second line of a row: the project's location, else "Archived by
// Codex" for an archived session, else "Project metadata unavailable".
std::string locationLine(const diskcore::AISessionRecord& record);
// Its tooltip: the project folder, else the transcript's path.
std::string locationTooltip(const diskcore::AISessionRecord& record);
// "Session " + the short history identifier.
std::string sessionLine(const diskcore::AISessionRecord& record);
// The allocated size, and the logical size followed by " logical".
std::string allocatedLine(const diskcore::AISessionRecord& record);
std::string logicalLine(const diskcore::AISessionRecord& record);

// The time from `modified` to `now` in its two largest calendar units
// ("3 days, 4 hours", "1 minute", "0 seconds"); a date after `now` reads as
// no time at all.
std::string relativeAge(diskcore::Date modified, diskcore::Date now);

// "Showing N · BYTES" for the rows the list shows.
std::string showing(size_t rows, int64_t allocatedBytes);
// "N entries checked · S.SS s" (two decimals, a point whatever the locale).
std::string footer(const diskcore::AISessionInventoryReport& report);

// Why the coverage is partial, in one line: unreadable entries, skipped
// links, the entry limit, the transcript limit, joined by " · "; counts
// without grouping. Empty when nothing applies.
std::string coverageSummary(const diskcore::AISessionInventoryCoverage& coverage);
// The coverage sheet's counts: visited entries, traversal/stat failures and
// skipped links, grouped, zeros included.
std::string coverageCounts(const diskcore::AISessionInventoryCoverage& coverage);

}  // namespace zizarer::AISessionTexts
