// SPDX-License-Identifier: MIT
// The engine's developer classification and derived scan indexes, under the
// names the model uses.
#pragma once

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/analysis/ScanDerivation.h"
#include "diskcore/analysis/StorageAllocationIndex.h"
#include "diskcore/analysis/StorageKind.h"
#include "diskcore/analysis/StorageMapIndex.h"
#include "diskcore/developer/DeveloperCategory.h"
#include "diskcore/developer/DeveloperGroup.h"
#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/developer/DeveloperReport.h"

namespace zizarer {

using diskcore::CancellationCheck;
using diskcore::cancellationCheck;
using diskcore::DeveloperCategory;
using diskcore::DeveloperFinding;
using diskcore::DeveloperGroup;
using diskcore::DeveloperInsights;
using diskcore::DeveloperProject;
using diskcore::DeveloperReport;
using diskcore::StorageAllocationIndex;
using diskcore::StorageAllocationSummary;
using diskcore::StorageKind;
using diskcore::StorageMapIndex;

}  // namespace zizarer
