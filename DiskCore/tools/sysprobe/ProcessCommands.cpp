// SPDX-License-Identifier: MIT
#include "SysprobeCommands.h"

namespace sysprobe {

std::optional<int> runProcessCommand(const std::string&, const std::vector<std::string>&) {
    return std::nullopt;
}

}  // namespace sysprobe
