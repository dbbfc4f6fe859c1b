// SPDX-License-Identifier: MIT
// Dashboard: the storage report, the NVMe health, the live I/O rates and the
// Trash inventory.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.dashboard"
Q_DECLARE_LOGGING_CATEGORY(lcDashboard)

namespace zizarer {

FeatureModule dashboardModule();

}  // namespace zizarer
