// SPDX-License-Identifier: MIT
#include "model/SizeExplanation.h"

namespace zizarer::SizeExplanation {

// Builds the explanation as a flat list in display order, each heading followed by its body texts.
// The accounting and coverage sections appear only when their data exists, while the section on
// measuring size closes every list. The long texts come from the accounting and from
// coverageExplanation; only the fixed wording is written here.
std::vector<Item> items(const std::optional<ScanStorageAccounting>& accounting, const diskcore::ScanResult* scan,
                        const std::string& fileSystem) {
    std::vector<Item> out;
    if (accounting) {
        out.push_back({true, "Why the scan differs from disk usage"});
        // Absent without APFS figures; the general explanation below then follows the heading
        // directly.
        if (auto breakdown = accounting->measuredBreakdown()) {
            out.push_back({false, *breakdown});
        }
        out.push_back({false, accounting->explanation()});
        out.push_back({false, "Capacity measured after this scan; rescan to update."});
    }
    // A null scan, or one that skipped nothing, gets no coverage heading, so no heading stands
    // without a body.
    if (scan && scan->skipped > 0) {
        out.push_back({true, "Scan coverage"});
        out.push_back({false, coverageExplanation(*scan)});
    }
    out.push_back({true, "Two ways to measure size"});
    out.push_back({false,
                   "On disk is the space allocated to a file. Logical is the size of its contents "
                   "as reported to "
                   "apps."});
    out.push_back({false,
                   "For example, a sparse disk image can have a logical size of 100 GB while "
                   "occupying only 8 GB on "
                   "disk. Small files can occupy more space than their contents because storage is "
                   "allocated in "
                   "blocks."});
    // The file system is named only when canShareExtents knows it; an empty or unlisted name gets
    // the general sentence about blocks.
    out.push_back({false,
                   "Compression and cloud-only files can also make the numbers differ. Hard-linked "
                   "files share "
                   "storage, counted once here. " +
                       (canShareExtents(fileSystem)
                            ? "On " + fileSystem + ", clones and snapshots can share extents too"
                            : std::string("Clones and snapshots can share blocks too")) +
                       ", so on-disk totals are not a guarantee of space freed by cleanup."});
    return out;
}

}  // namespace zizarer::SizeExplanation
