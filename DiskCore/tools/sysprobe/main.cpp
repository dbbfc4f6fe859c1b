// SPDX-License-Identifier: MIT
// sysprobe: what the monitoring engine sees of this computer, as JSON.
//
//   sysprobe processes|groups|signal|drives|report|pressure|io|nvme|score [options]
//
// Exit codes: 0 answered, 1 refused or failed (the sentence on standard
// error), 2 bad arguments.
#include <cstdio>
#include <string>
#include <vector>

#include "SysprobeCommands.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: sysprobe processes|groups|signal|drives|report|pressure|io|nvme|score [options]\n");
        return 2;
    }
    const std::string command = argv[1];
    const std::vector<std::string> arguments(argv + 2, argv + argc);
    if (auto code = sysprobe::runProcessCommand(command, arguments)) {
        return *code;
    }
    if (auto code = sysprobe::runStorageCommand(command, arguments)) {
        return *code;
    }
    std::fprintf(stderr, "sysprobe: unknown command \"%s\"\n", command.c_str());
    return 2;
}
