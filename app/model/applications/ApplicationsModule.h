// SPDX-License-Identifier: MIT
// Applications: the installed apps, their sizes and the reviewed removal of an
// AppImage.
// The module (model/FeatureList.h): its workspaces, models and work.
#pragma once

#include <QLoggingCategory>

#include "model/FeatureModule.h"

// "zizarer.applications"
Q_DECLARE_LOGGING_CATEGORY(lcApplications)

namespace zizarer {

FeatureModule applicationsModule();

}  // namespace zizarer
