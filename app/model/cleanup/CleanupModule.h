// SPDX-License-Identifier: MIT
// Quick Cleanup: a section of the storage workspace; its model is the
// session's reviewed cleanup.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.cleanup"
Q_DECLARE_LOGGING_CATEGORY(lcCleanup)

namespace zizarer {

FeatureModule cleanupModule();

}  // namespace zizarer
