// SPDX-License-Identifier: MIT
// The records of the App Data (application leftover) review: the
// applications engine's own.
#pragma once

#include "diskcore/apps/AppLeftoverReview.h"

namespace zizarer {

using diskcore::AppDataCategory;
using diskcore::AppLeftoverInventory;
using diskcore::AppLeftoverRecord;
using diskcore::AppLeftoverReviewResult;
using diskcore::AppReference;

}  // namespace zizarer
