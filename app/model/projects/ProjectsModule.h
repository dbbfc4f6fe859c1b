// SPDX-License-Identifier: MIT
// Projects: the project review of the loaded scan, its recovery plans and
// staging.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.projects"
Q_DECLARE_LOGGING_CATEGORY(lcProjects)

namespace zizarer {

FeatureModule projectsModule();

}  // namespace zizarer
