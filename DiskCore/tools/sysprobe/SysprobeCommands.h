// SPDX-License-Identifier: MIT
// The commands of sysprobe, in two families: processes (processes, groups,
// signal) and storage (drives, report, pressure, io, nvme, score).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace sysprobe {

// Runs `command` with the arguments after it. Returns the exit code, or
// nothing when the family does not know the command.
std::optional<int> runProcessCommand(const std::string& command, const std::vector<std::string>& arguments);
std::optional<int> runStorageCommand(const std::string& command, const std::vector<std::string>& arguments);

}  // namespace sysprobe
