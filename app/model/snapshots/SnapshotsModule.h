// SPDX-License-Identifier: MIT
// History (snapshots): the comparison of two saved scans; the saved-scan list
// itself is the session's.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.snapshots"
Q_DECLARE_LOGGING_CATEGORY(lcSnapshots)

namespace zizarer {

FeatureModule snapshotsModule();

}  // namespace zizarer
