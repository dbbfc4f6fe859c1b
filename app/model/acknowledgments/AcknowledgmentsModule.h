// SPDX-License-Identifier: MIT
// Acknowledgments: the about page and the licence notices; no model.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.acknowledgments"
Q_DECLARE_LOGGING_CATEGORY(lcAcknowledgments)

namespace zizarer {

FeatureModule acknowledgmentsModule();

}  // namespace zizarer
