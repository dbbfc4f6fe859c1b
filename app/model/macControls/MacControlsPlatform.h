// SPDX-License-Identifier: MIT
// The system Mac Controls acts on in this process.
#pragma once

#include <memory>

#include "mactools/MacPlatform.h"

namespace zizarer::maccontrols {

// The folder-backed sample Mac named by ZIZARER_MACTOOLS_ROOT (made with
// `mactools_cli --root DIR init`), else this Linux system.
std::shared_ptr<mactools::MacPlatform> systemPlatform();
// Whether `systemPlatform()` is the sample Mac (ZIZARER_MACTOOLS_ROOT set).
bool systemIsSampleMac();

}  // namespace zizarer::maccontrols
