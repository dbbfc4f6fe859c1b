// SPDX-License-Identifier: MIT
#include "model/macControls/MacControlsPlatform.h"

#include <cstdlib>

#include "mactools/FolderMacPlatform.h"
#include "mactools/LinuxMacPlatform.h"

namespace zizarer::maccontrols {

namespace {

// An unset variable and an empty one both give a null pointer, which selects the Linux platform.
// The environment is read on each call, so `systemPlatform` and `systemIsSampleMac` agree only
// while the variable stays unchanged.
const char* sampleMacRoot() {
    const char* root = std::getenv("ZIZARER_MACTOOLS_ROOT");
    return root && *root ? root : nullptr;
}

}  // namespace

std::shared_ptr<mactools::MacPlatform> systemPlatform() {
    if (const char* root = sampleMacRoot()) return std::make_shared<mactools::FolderMacPlatform>(root);
    return std::make_shared<mactools::LinuxMacPlatform>();
}

bool systemIsSampleMac() { return sampleMacRoot() != nullptr; }

}  // namespace zizarer::maccontrols
