// SPDX-License-Identifier: MIT
// App Data: the review of app leftovers in the home folder and their staging.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.appData"
Q_DECLARE_LOGGING_CATEGORY(lcAppData)

namespace zizarer {

FeatureModule appDataModule();

}  // namespace zizarer
