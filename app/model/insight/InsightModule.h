// SPDX-License-Identifier: MIT
// Folder insight: a local agent's explanation of a folder, and the symbolic
// links of a folder.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.insight"
Q_DECLARE_LOGGING_CATEGORY(lcInsight)

namespace zizarer {

FeatureModule insightModule();

}  // namespace zizarer
