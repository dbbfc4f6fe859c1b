// SPDX-License-Identifier: MIT
// What the archive plan would read: the inventory's records that the chosen
// assistant and cutoff select, and the texts and rules the page derives from
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/aisessions/AISessionRecord.h"
#include "model/ConversationArchiveModel.h"

namespace zizarer {

// A value computed again on every read; nothing is cached. Pure; any thread.
struct ConversationArchiveEstimate {
    std::vector<diskcore::AISessionRecord> sessions;  // in the inventory's order

    // The records of `inventory` modified strictly before the start of the
    // local day holding `before` and belonging to `provider` (every record
    // for "Both"; archived Codex sessions count like active ones). None
    // without an inventory.
    static std::optional<ConversationArchiveEstimate> of(
        const std::optional<diskcore::AISessionInventoryReport>& inventory,
        ConversationArchiveModel::Provider provider, diskcore::Date before);

    // The sessions of one assistant, in the same order.
    std::vector<diskcore::AISessionRecord> records(diskcore::AISessionProvider provider) const;
    // Sums of the sessions' on-disk and logical sizes.
    int64_t allocatedBytes() const;
    int64_t logicalBytes() const;

    // The detail of the plan's third step.
    static std::string selectionSentence(const std::optional<ConversationArchiveEstimate>& estimate);

    // Whether the export can be started: not busy, the packer executable,
    // an inventory, and at least one match or an incomplete inventory.
    static bool exportEnabled(bool busy, bool helperExecutable,
                              const std::optional<diskcore::AISessionInventoryReport>& inventory,
                              const std::optional<ConversationArchiveEstimate>& estimate);

    // A byte figure of the page: "0 KB" for exactly 0 whatever the unit
    // setting, else DiskFormat::bytes.
    static std::string bytes(int64_t value);

    // The filled width of an assistant's share bar `width` wide: at least 4
    // when it has records, else at least 0; share is its bytes over `total`
    // when `total` is at least 1, else 0.
    static double shareWidth(double width, int64_t assistantBytes, int64_t total, bool hasRecords);
};

}  // namespace zizarer
