// SPDX-License-Identifier: MIT
// Duplicates: the duplicate search of the loaded scan, its groups and the
// staging of copies.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.duplicates"
Q_DECLARE_LOGGING_CATEGORY(lcDuplicates)

namespace zizarer {

FeatureModule duplicatesModule();

}  // namespace zizarer
