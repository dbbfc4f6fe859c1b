// SPDX-License-Identifier: MIT
// The "CacheCleaner" failures raised while locating and running package tools.
#pragma once

#include <string_view>

#include "diskcore/foundation/Error.h"

namespace diskcore {

// Errors of the domain "CacheCleaner". Codes 1, 2 and 6 are raised by the
// package tools and their runner; codes 3, 4 and 5 belong to the cleaning
// run of the application.
struct PackageCacheCleanerError {
    static constexpr std::string_view kDomain = "CacheCleaner";

    // Code 1: the cache-location query gave no usable absolute folder.
    static EngineError noAbsoluteCacheDirectory();
    // Code 2: the tool was stopped at its time limit.
    static EngineError timeLimitExceeded();
    // Code 6: complete output was required and not obtained.
    static EngineError incompleteEvidence();
};

}  // namespace diskcore
