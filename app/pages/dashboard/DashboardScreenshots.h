// SPDX-License-Identifier: MIT
// The Dashboard's and the Quick Cleanup Trash panel's states of the
// screenshot run, and the canned report they and the page tests share.
#pragma once

#include <vector>

#include "diskcore/monitoring/NVMeHealthInfo.h"
#include "diskcore/monitoring/SystemStorageReport.h"
#include "diskcore/trash/TrashInventory.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

ScreenshotState dashboardScreenshots();

// A report with a start-up volume, a removable drive, a network volume
// without capacity, pseudo file systems, two drives of one model and a
// third drive, swap in use.
diskcore::SystemStorageReport cannedDashboardReport();
// Health for the canned drives: the second of the two alike is failing.
std::vector<diskcore::NVMeHealthInfo> cannedDashboardHealth();
// A Trash of twelve items, one skipped entry.
diskcore::TrashInventoryReport cannedTrash();

}  // namespace zizarer
