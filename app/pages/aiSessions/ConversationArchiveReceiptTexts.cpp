// SPDX-License-Identifier: MIT
#include "pages/aiSessions/ConversationArchiveReceiptTexts.h"

#include <cstdio>
#include <limits>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "model/SpeedFormat.h"

namespace zizarer::ConversationArchiveReceiptTexts {

// Turns receipt, cleanup and clock values into the strings of the receipt card and the running
// row. The functions are independent and keep no state: grouping, byte units and durations come
// from the format helpers, and an optional result is empty when there is nothing to show, so the
// view can hide that row.
std::optional<std::string> sizeReduction(int64_t sourceBytes, int64_t archiveBytes) {
    if (archiveBytes < 1) {
        return std::nullopt;
    }
    // The check above rules out zero and negative divisors; 1250 source bytes over 100 archive
    // bytes give "12.5×".
    char text[64];
    std::snprintf(text, sizeof text, "%.1f\u00d7",
                  static_cast<double>(sourceBytes) / static_cast<double>(archiveBytes));
    return std::string(text);
}

std::string counts(const diskcore::ConversationArchiveReceipt& receipt) {
    return LocaleFormat::counted(receipt.sessions, "session", "sessions") + " · " +
           LocaleFormat::counted(receipt.prompts, "prompt", "prompts") + " · " +
           LocaleFormat::counted(receipt.messages, "message", "messages");
}

std::optional<std::string> exclusions(const diskcore::ConversationArchiveReceipt& receipt) {
    if (receipt.skippedFiles < 1) {
        return std::nullopt;
    }
    return LocaleFormat::grouped(receipt.skippedFiles) +
           " files excluded by the date or read checks. This is a selection, not a complete "
           "backup.";
}

std::optional<std::string> peakMemory(const diskcore::ConversationArchiveReceipt& receipt) {
    if (!receipt.peakRSSBytes) {
        return std::nullopt;
    }
    // The clamp happens while the value is still unsigned, because casting a larger one to int64_t
    // would turn it negative.
    constexpr auto largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());
    const uint64_t value = *receipt.peakRSSBytes;
    return diskcore::DiskFormat::bytes(static_cast<int64_t>(value > largest ? largest : value)) +
           " helper peak RSS";
}

std::string reviewHeadline(const diskcore::VerifiedArchiveCleanup& cleanup) {
    return LocaleFormat::grouped(static_cast<int64_t>(cleanup.items.size())) +
           " verified originals · " + diskcore::DiskFormat::bytes(cleanup.sourceBytes()) +
           " of source text";
}

std::string elapsed(const std::optional<diskcore::Date>& started, diskcore::Date now) {
    return SpeedFormat::duration(now.secondsSince(started.value_or(now)));
}

std::string fileName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // A path without a slash comes back whole, and one ending in a slash gives an empty name.
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace zizarer::ConversationArchiveReceiptTexts
