// SPDX-License-Identifier: MIT
#include "model/CleanupTexts.h"

#include <algorithm>

namespace zizarer {

namespace {

// Only exactly 1 takes the singular, so zero reads "0 items".
std::string counted(size_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

// One permanent deletion is enough to switch the title, the text and the second button to the
// "Clean Up" wording; `allRegenerable` matters only when there is none. With 5 items of which 2
// are permanent, the title asks about all 5, the text warns about 2 folders, and a further
// paragraph says the other 3 items will move to Trash.
CleanupConfirmation cleanupConfirmation(size_t count, bool allRegenerable, size_t permanent,
                                        const std::vector<std::string>& overrideLabels) {
    CleanupConfirmation alert;
    if (permanent > 0) {
        alert.message = "Clean up " + counted(count, "item", "items") + "?";
        alert.informative = std::to_string(permanent) + " Node dependency or package cache " +
                            (permanent == 1 ? "folder will" : "folders will") +
                            " be permanently deleted, bypassing Trash. Local changes inside these folders will be "
                            "lost. Reinstalling may need a download. This cannot be undone.";
        // Skipped when everything is deleted for good, as no item would be left for Trash. The
        // test also keeps the unsigned subtraction below from wrapping.
        if (permanent < count) {
            const bool one = count - permanent == 1;
            alert.informative += "\n\nThe other " + counted(count - permanent, "item", "items") +
                                 " will move to Trash, where you can restore " + (one ? "it" : "them") +
                                 " until it is emptied.";
        }
        alert.informative += "\n\nStop builds or installs using these folders first. Items that fail checks will be kept.";
    } else {
        alert.message = "Move " + counted(count, "item", "items") + " to Trash?";
        alert.informative =
            allRegenerable
                ? "These folders and their contents will move to Trash. Stop builds or installs using them first. "
                  "Dependencies and caches may need to download or rebuild next time. You can restore them from "
                  "Trash until it is emptied."
                : "These items and their contents will move to Trash. Keep anything your tools still need. You can "
                  "restore them from Trash until it is emptied.";
    }
    // Appended after either variant, so the names of overridden items show whichever way the run
    // removes the rest.
    if (!overrideLabels.empty()) {
        std::string labels;
        for (size_t i = 0; i < overrideLabels.size(); ++i) {
            labels += (i == 0 ? "" : ", ") + overrideLabels[i];
        }
        alert.informative += "\n\nAdded with an incomplete-check override: " + labels +
                             ". Their unreadable or excluded contents WILL also move to Trash. Those contents have "
                             "not been verified.";
    }
    alert.buttons = {"Cancel", permanent > 0 ? "Clean Up" : "Move to Trash"};
    return alert;
}

// The permanent and partly deleted parts are left out at zero, and each brings its own trailing
// separator. The Trash count comes last and is shown even at zero. For 3 trashed, 2 permanent and
// 1 partly deleted this gives "2 permanently deleted · 1 partly deleted · 3 moved to Trash".
std::string cleanupResultText(int64_t trashed, int64_t permanent, int64_t partlyDeleted) {
    std::string text = permanent == 0 ? "" : std::to_string(permanent) + " permanently deleted · ";
    if (partlyDeleted != 0) {
        text += std::to_string(partlyDeleted) + " partly deleted · ";
    }
    return text + std::to_string(trashed) + " moved to Trash";
}

// The skipped count is printed even at zero, unlike the optional parts inside the result text.
std::string cleanupCompleteLine(int64_t trashed, int64_t permanent, int64_t skipped, int64_t partlyDeleted) {
    return "Cleanup complete · " + cleanupResultText(trashed, permanent, partlyDeleted) + " · " +
           std::to_string(skipped) + " skipped · Rescan to refresh totals";
}

// Differs from the complete line by ending with the items the run did not get to, which are
// counted apart from the skipped ones.
std::string cleanupCancelledLine(int64_t trashed, int64_t permanent, int64_t skipped, int64_t notProcessed,
                                 int64_t partlyDeleted) {
    return "Cleanup cancelled · " + cleanupResultText(trashed, permanent, partlyDeleted) + " · " +
           std::to_string(skipped) + " skipped · " + std::to_string(notProcessed) + " not processed";
}

// A negative count is raised to 0 before the cast, since as a size_t it would turn into a huge
// number. `reason` is appended as it stands, so it should be a full sentence.
std::string partlyDeletedText(int64_t removed, const std::string& reason) {
    return "Partly deleted: " + counted(static_cast<size_t>(std::max<int64_t>(removed, 0)), "item", "items") +
           " removed before it stopped. " + reason;
}

std::string quickCleanupSummary(int64_t added, int64_t kept) {
    return std::to_string(added) + " staged for review · " + std::to_string(kept) + " kept · Nothing moved";
}

std::string quickCleanupCancelledLine(int64_t added) {
    return "Check cancelled · " + std::to_string(added) + " added for review · Nothing moved";
}

// Without a scan, `hasStaged` has no effect: the page then offers only Trash or a new scan.
std::string cleanupPageSubtitle(bool hasScan, bool hasStaged) {
    if (!hasScan) {
        return "Review Trash, or scan a folder to find cleanup candidates.";
    }
    return hasStaged ? "Review your folders and choose how to clean up. Items with issues are kept."
                     : "Pick caches, dependencies and builds to clean up.";
}

// Only a missing size reads "Unknown"; an empty string would be printed as it is.
std::string stagedSummary(size_t count, const std::optional<std::string>& bytes) {
    return counted(count, "item", "items") + " · " + bytes.value_or("Unknown") + " exclusive allocation";
}

// `permanent` must not exceed `count`, because the difference is unsigned. With 2 of 5 it reads "2
// to delete permanently · 3 to Trash after confirmation."; when the two are equal, the Trash part
// stays and shows 0.
std::string cleanupFooter(size_t permanent, size_t count) {
    if (permanent == 0) {
        return "Trash still uses disk space until it is emptied.";
    }
    return std::to_string(permanent) + " to delete permanently · " + std::to_string(count - permanent) +
           " to Trash after confirmation.";
}

// Picks the singular itself, as the count is signed while counted() takes a size_t.
std::string addedAnywayLine(int64_t skipped) {
    return "Added anyway · " + std::to_string(skipped) + (skipped == 1 ? " item" : " items") + " not checked";
}

std::string rebuildableSummary(size_t count, const std::string& bytes) {
    return counted(count, "folder", "folders") + " · " + bytes;
}

std::string rebuildableReviewTitle(size_t count, const std::string& bytes) {
    return "Review " + counted(count, "item", "items") + " (" + bytes + ")…";
}

}  // namespace zizarer
