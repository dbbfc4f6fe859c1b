// SPDX-License-Identifier: MIT
// Find Files: the filename search client (quarryd) and the model of the Find
// Files page.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.findFiles"
Q_DECLARE_LOGGING_CATEGORY(lcFindFiles)

namespace zizarer {

FeatureModule findFilesModule();

}  // namespace zizarer
