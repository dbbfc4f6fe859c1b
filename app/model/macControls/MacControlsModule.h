// SPDX-License-Identifier: MIT
// Mac Controls (the sidebar's System Controls): the Mac Controls session and
// its screens' model over the MacTools engine.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.macControls"
Q_DECLARE_LOGGING_CATEGORY(lcMacControls)

namespace zizarer {

FeatureModule macControlsModule();

}  // namespace zizarer
