// SPDX-License-Identifier: MIT
// Stand-in for the agent bridge's private folder location. The agent bridge
// replaces this file.
#pragma once

#include <cstdlib>
#include <string>

#include "diskcore/foundation/Paths.h"

namespace zizarer::AgentSecurity {

// $XDG_DATA_HOME/Zizarer/Agent Bridge (default ~/.local/share/…).
inline std::string directory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    std::string base = data && *data == '/' ? std::string(data)
                                            : diskcore::paths::appending(diskcore::paths::homeDirectory(), ".local/share");
    return diskcore::paths::appending(base, "Zizarer/Agent Bridge");
}

}  // namespace zizarer::AgentSecurity
