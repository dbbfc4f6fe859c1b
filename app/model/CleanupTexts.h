// SPDX-License-Identifier: MIT
// The texts of the reviewed cleanup: the confirmation before anything leaves
// the disk and the status lines of the runs. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zizarer {

// The confirmation alert: its message, informative text and buttons
// ("Cancel" first, the destructive button second).
struct CleanupConfirmation {
    std::string message;
    std::string informative;
    std::vector<std::string> buttons;
};

// The confirmation for `count` staged items of which `permanent` will be
// deleted for good; `allRegenerable` when every item is a folder its tool
// rebuilds; `overrideLabels` names the items added despite an incomplete
// check, in ascending id order.
CleanupConfirmation cleanupConfirmation(size_t count, bool allRegenerable, size_t permanent,
                                        const std::vector<std::string>& overrideLabels);

// "<t> moved to Trash", or "<p> permanently deleted · <t> moved to Trash";
// with items whose deletion stopped part-way, "<q> partly deleted · "
// before the Trash count.
std::string cleanupResultText(int64_t trashed, int64_t permanent, int64_t partlyDeleted = 0);

// The final lines of a cleanup run.
std::string cleanupCompleteLine(int64_t trashed, int64_t permanent, int64_t skipped, int64_t partlyDeleted = 0);
std::string cleanupCancelledLine(int64_t trashed, int64_t permanent, int64_t skipped, int64_t notProcessed,
                                 int64_t partlyDeleted = 0);

// The line of an item whose deletion stopped part-way: "Partly deleted:
// <n> items removed before it stopped. <reason>".
std::string partlyDeletedText(int64_t removed, const std::string& reason);

// The final lines of a quick-cleanup staging run.
std::string quickCleanupSummary(int64_t added, int64_t kept);
std::string quickCleanupCancelledLine(int64_t added);

// The Quick Cleanup page's texts. `bytes` values are already formatted.
std::string cleanupPageSubtitle(bool hasScan, bool hasStaged);
// "<n> item · <size> exclusive allocation" ("Unknown" without a size).
std::string stagedSummary(size_t count, const std::optional<std::string>& bytes);
// "<p> to delete permanently · <t> to Trash after confirmation." or the
// Trash reminder.
std::string cleanupFooter(size_t permanent, size_t count);
// "Added anyway · <n> item not checked".
std::string addedAnywayLine(int64_t skipped);
// The rebuildable-items card: "<n> folder · <size>" and "Review <n> item
// (<size>)…".
std::string rebuildableSummary(size_t count, const std::string& bytes);
std::string rebuildableReviewTitle(size_t count, const std::string& bytes);

}  // namespace zizarer
