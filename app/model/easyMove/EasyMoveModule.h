// SPDX-License-Identifier: MIT
// Easy Move: reviewed moves of folders to another volume and their restore,
// with the move history.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.easyMove"
Q_DECLARE_LOGGING_CATEGORY(lcEasyMove)

namespace zizarer {

FeatureModule easyMoveModule();

}  // namespace zizarer
