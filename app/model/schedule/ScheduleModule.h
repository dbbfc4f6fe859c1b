// SPDX-License-Identifier: MIT
// Recurring scans: the schedule record, its policy and the scheduler over the
// session.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.schedule"
Q_DECLARE_LOGGING_CATEGORY(lcSchedule)

namespace zizarer {

FeatureModule scheduleModule();

}  // namespace zizarer
