// SPDX-License-Identifier: MIT
// The side-effect-free decision of one scheduler step.
#pragma once

#include <optional>
#include <string>

#include "diskcore/foundation/Date.h"

namespace zizarer {

struct ScanSchedulePolicy {
    struct Inputs {
        bool enabled = false;
        std::optional<std::string> folderPath;
        std::optional<diskcore::Date> nextRun;
        std::optional<std::string> currentRoot;
        std::optional<std::string> blockReason;
    };
    struct Decision {
        enum class Kind { nothing, wait, start };
        Kind kind = Kind::nothing;
        std::string reason;  // for wait
        friend bool operator==(const Decision&, const Decision&) = default;
    };

    static constexpr const char* kChooseFolder = "Choose a folder before enabling recurring scans.";
    static constexpr const char* kFolderChanged =
        "The current scan folder changed. Use the current folder below, or scan the scheduled folder again.";

    // First rule that applies: off → nothing; no folder → wait (choose a
    // folder); not due → nothing; a block reason → wait with it; a current
    // scan of another root (text) → wait (folder changed); else start. Pure.
    static Decision decide(const Inputs& inputs, diskcore::Date now);
};

}  // namespace zizarer
