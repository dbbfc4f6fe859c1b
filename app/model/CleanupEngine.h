// SPDX-License-Identifier: MIT
// The engine's cleanup checks (the preflight, its refusals and the
// regenerable-folder guidance), under the names the model uses.
#pragma once

#include <cstdint>
#include <map>

#include "diskcore/cleanup/CleanupGuidance.h"
#include "diskcore/cleanup/CleanupPreflight.h"
#include "diskcore/cleanup/CleanupPreflightError.h"
#include "diskcore/scan/CleanupIncompleteReview.h"

namespace zizarer {

namespace CleanupGuidance = diskcore::CleanupGuidance;
namespace CleanupPreflight = diskcore::CleanupPreflight;
using diskcore::CleanupIncompleteReview;
using diskcore::CleanupPreflightError;

// The incomplete-check reviews the owner accepted, by node id.
using AcknowledgedReviews = std::map<int64_t, diskcore::CleanupIncompleteReview>;

}  // namespace zizarer
