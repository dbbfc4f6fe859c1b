// SPDX-License-Identifier: MIT
#include "model/macControls/MacControlsPlatform.h"

#include <cstdlib>

#include "mactools/FolderMacPlatform.h"
#include "mactools/LinuxMacPlatform.h"

namespace zizarer::maccontrols {

std::shared_ptr<mactools::MacPlatform> systemPlatform() {
    const char* root = std::getenv("ZIZARER_MACTOOLS_ROOT");
    if (root && *root) return std::make_shared<mactools::FolderMacPlatform>(root);
    return std::make_shared<mactools::LinuxMacPlatform>();
}

}  // namespace zizarer::maccontrols
