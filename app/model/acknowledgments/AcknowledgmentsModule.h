// SPDX-License-Identifier: MIT
// Acknowledgments: the about page and the licence notices; no model.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include "model/FeatureModule.h"

namespace zizarer {

FeatureModule acknowledgmentsModule();

}  // namespace zizarer
