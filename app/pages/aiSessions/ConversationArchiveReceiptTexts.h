// SPDX-License-Identifier: MIT
// The texts of the finished export's receipt card and of the running row.
#pragma once

#include <optional>
#include <string>

#include "diskcore/aisessions/ConversationArchiveReceipt.h"
#include "diskcore/aisessions/VerifiedArchiveCleanup.h"
#include "diskcore/foundation/Date.h"

// Pure functions; any thread.
namespace zizarer::ConversationArchiveReceiptTexts {

// The source size over the archive's size as "12.5×"; none for an empty
// archive.
std::optional<std::string> sizeReduction(int64_t sourceBytes, int64_t archiveBytes);

// "N sessions · N prompts · N messages", grouped, always plural.
std::string counts(const diskcore::ConversationArchiveReceipt& receipt);

// The warning about files the packer left out; none when it left out none.
std::optional<std::string> exclusions(const diskcore::ConversationArchiveReceipt& receipt);

// "<bytes> helper peak RSS" when the packer reported it (values above the
// largest signed 64-bit number shown as that number).
std::optional<std::string> peakMemory(const diskcore::ConversationArchiveReceipt& receipt);

// "N verified originals · <bytes> of source text".
std::string reviewHeadline(const diskcore::VerifiedArchiveCleanup& cleanup);

// The running row's clock: the seconds from `started` (from `now` when
// unset) to `now`.
std::string elapsed(const std::optional<diskcore::Date>& started, diskcore::Date now);

// The last path component of `path`.
std::string fileName(const std::string& path);

}  // namespace zizarer::ConversationArchiveReceiptTexts
