// SPDX-License-Identifier: MIT
// Storage (explore): the map modes' views that are not the session's own
// lists, the age histogram and the file-type table of the focused folder.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.explore"
Q_DECLARE_LOGGING_CATEGORY(lcExplore)

namespace zizarer {

FeatureModule exploreModule();

}  // namespace zizarer
