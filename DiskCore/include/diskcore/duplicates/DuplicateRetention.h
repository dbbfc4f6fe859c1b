// SPDX-License-Identifier: MIT
// Which copies go when only the newest or only the oldest copy stays.
#pragma once

#include <cstdint>
#include <vector>

#include "diskcore/duplicates/DuplicateGroup.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::DuplicateRetention {

// For each group, in order, that still fits `scan` (two or more ids, none
// twice, each a node that is neither a folder nor a link and has a parent):
// its ids ordered newest first (or oldest first), equal dates by path
// ascending; the first stays and the others are removals, in that order.
// Groups that do not fit add nothing. Pure; any thread.
std::vector<int64_t> removals(const std::vector<DuplicateGroup>& groups, const ScanResult& scan, bool keepNewest);

}  // namespace diskcore::DuplicateRetention
