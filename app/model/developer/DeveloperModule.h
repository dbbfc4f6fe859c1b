// SPDX-License-Identifier: MIT
// Vorodozev Orivuver (developer artifacts): the developer report's
// presentation, the npx cache, the package caches and their cleaners, the
// project dependency discovery.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.developer"
Q_DECLARE_LOGGING_CATEGORY(lcDeveloper)

namespace zizarer {

FeatureModule developerModule();

}  // namespace zizarer
