// SPDX-License-Identifier: MIT
// Acknowledgments: the about page and the licence notices, which open
// through LicenseNoticeModel.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

namespace zizarer {

FeatureModule acknowledgmentsModule();

}  // namespace zizarer

// Opening the licence notices.
Q_DECLARE_LOGGING_CATEGORY(lcAcknowledgments)
