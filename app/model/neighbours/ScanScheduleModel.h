// SPDX-License-Identifier: MIT
// The recurring-scan scheduler has landed: the real type.
#pragma once

#include "model/schedule/ScanScheduleModel.h"
