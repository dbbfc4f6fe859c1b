// SPDX-License-Identifier: MIT
// The bucket size of the file-age histogram (the engine's type).
#pragma once

#include "diskcore/map/FileAgeHistogram.h"

namespace zizarer {

using diskcore::FileAgeGranularity;
using diskcore::allFileAgeGranularities;
using diskcore::FileAgeHistogram;

}  // namespace zizarer
