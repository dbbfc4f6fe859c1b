// SPDX-License-Identifier: MIT
#include "diskcore/scan/CleanupIncompleteReview.h"

#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/SkipReasons.h"

namespace diskcore {

// Turns the outcome of a rescan into a record that can be shown and, in some cases, acknowledged.
// withDetails() takes ready-made lines, while fromRescan() decides from the evidence whether
// acknowledging is allowed and then writes one line per record, with paths given relative to the
// root. The evidence is moved into the result last, because both steps read it.
CleanupIncompleteReview CleanupIncompleteReview::withDetails(int64_t skipped, std::vector<std::string> details) {
    CleanupIncompleteReview review;
    review.skipped = skipped;
    review.details = std::move(details);
    return review;
}

CleanupIncompleteReview CleanupIncompleteReview::fromRescan(int64_t skipped,
                                                            std::vector<ScanIncompleteEvidence> evidence,
                                                            bool truncated, const std::string& rootPath,
                                                            uint64_t device, uint64_t inode) {
    CleanupIncompleteReview review;
    review.skipped = skipped;
    review.device = device;
    review.inode = inode;
    review.evidenceRootPath = paths::standardized(rootPath);

    bool reasonsAcknowledgeable = true;
    for (const auto& record : evidence) {
        if (record.reason != skipreason::kSensitive && record.reason != skipreason::kUnreadable) {
            reasonsAcknowledgeable = false;
        }
    }
    // Each skipped item must be accounted for: with skipped at 3 and two records, one is
    // unexplained and the answer is no.
    review.canAcknowledge = !truncated && static_cast<int64_t>(evidence.size()) == skipped && reasonsAcknowledgeable;

    const std::string& root = review.evidenceRootPath;
    for (const auto& record : evidence) {
        std::string standard = paths::standardized(record.path);
        std::string shown;
        if (standard == root) {
            // The slash test keeps siblings apart: below /a/b, /a/b/c is shown as c, while /a/bc
            // keeps its full path.
            shown = ".";
        } else if (standard.size() > root.size() + 1 && standard.compare(0, root.size(), root) == 0 &&
                   standard[root.size()] == '/') {
            shown = standard.substr(root.size() + 1);
        } else {
            shown = standard;
        }
        std::string line;
        line.reserve(shown.size() + record.reason.size() + 2);
        // Line breaks and tabs become visible arrows, so one record stays on one line.
        for (char c : shown) {
            if (c == '\n') {
                line += "\u21B5";
            } else if (c == '\t') {
                line += "\u21E5";
            } else {
                line.push_back(c);
            }
        }
        line += ": ";
        line += record.reason;
        review.details.push_back(std::move(line));
    }
    review.evidence = std::move(evidence);
    return review;
}

}  // namespace diskcore
