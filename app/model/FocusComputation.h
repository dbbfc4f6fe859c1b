// SPDX-License-Identifier: MIT
// The views of one focused folder: its filtered children, the largest files
// below it and its file-type table.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/ScanResult.h"
#include "model/FileTypeStats.h"
#include "model/Workspace.h"

namespace zizarer {

struct FocusResult {
    std::vector<diskcore::DiskNode> visible;
    std::vector<diskcore::DiskNode> ranked;
    FileTypeStats summary;
    std::vector<FileTypeStat> rows;
};

inline constexpr int64_t kFocusRankingLimit = 250;
inline constexpr int64_t kFileTypeRowLimit = 48;

// `focus` must name a node of `scan`. The visible children are those whose
// names contain `search` (case-insensitive), largest first, equal sizes in
// child order. In top and types modes the focused subtree is walked with an
// explicit stack (a cancelled walk stops early and returns what it has).
// Nodes of `removed` (what the cleanup removed since the scan) and what lies
// inside them are left out of every view. Runs on a worker; touches nothing
// but its arguments.
FocusResult computeFocus(const diskcore::ScanResult& scan, int64_t focus, const std::string& search, bool allocated,
                         MapMode mode, const diskcore::CancellationToken& cancel,
                         const std::set<int64_t>& removed = {});

}  // namespace zizarer
