// SPDX-License-Identifier: MIT
// What the archive plan would read: the inventory's records that the chosen
// assistant and cutoff select, and the texts and rules the page derives from
// them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskcore/aisessions/AISessionInventory.h"
#include "diskcore/aisessions/AISessionRecord.h"
#include "model/aiSessions/ConversationArchiveModel.h"
#include "pages/aiSessions/AISessionSelection.h"

namespace zizarer {

// The selection points into the shared inventory and holds it: an estimate
// stays valid after the page moved on to a newer report, and making one
// copies no record. Pure; any thread.
struct ConversationArchiveEstimate {
    using Report = AISessionSelection::Report;

    AISessionSelection sessions;  // in the inventory's order

    // What one assistant contributes.
    struct Share {
        int64_t count = 0;
        int64_t allocatedBytes = 0;
    };

    // The records of `inventory` modified strictly before the start of the
    // local day holding `before` and belonging to `provider` (every record
    // for "Both"; archived Codex sessions count like active ones). None
    // without an inventory.
    static std::optional<ConversationArchiveEstimate> of(
        Report inventory, ConversationArchiveModel::Provider provider, diskcore::Date before);
    // The same over a copy of `inventory` that the estimate owns (tests and
    // tools that hold a report by value).
    static std::optional<ConversationArchiveEstimate> of(
        const std::optional<diskcore::AISessionInventoryReport>& inventory,
        ConversationArchiveModel::Provider provider, diskcore::Date before);

    // The count and on-disk bytes of one assistant's sessions.
    Share share(diskcore::AISessionProvider provider) const;
    // Sums of the sessions' on-disk and logical sizes.
    int64_t allocatedBytes() const;
    int64_t logicalBytes() const;

    // The detail of the plan's third step.
    static std::string selectionSentence(const std::optional<ConversationArchiveEstimate>& estimate);

    // Whether the export can be started: not busy, the packer executable,
    // an inventory, and at least one match or an incomplete inventory.
    // `inventory` null while none.
    static bool exportEnabled(bool busy, bool helperExecutable,
                              const diskcore::AISessionInventoryReport* inventory,
                              const std::optional<ConversationArchiveEstimate>& estimate);
    static bool exportEnabled(bool busy, bool helperExecutable,
                              const std::optional<diskcore::AISessionInventoryReport>& inventory,
                              const std::optional<ConversationArchiveEstimate>& estimate) {
        return exportEnabled(busy, helperExecutable, inventory ? &*inventory : nullptr, estimate);
    }

    // A byte figure of the page: "0 KB" for exactly 0 whatever the unit
    // setting, else DiskFormat::bytes.
    static std::string bytes(int64_t value);

    // The filled width of an assistant's share bar `width` wide: at least 4
    // when it has records, else at least 0; share is its bytes over `total`
    // when `total` is at least 1, else 0.
    static double shareWidth(double width, int64_t assistantBytes, int64_t total, bool hasRecords);
};

}  // namespace zizarer
