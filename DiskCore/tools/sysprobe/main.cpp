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
#include "diskcore/foundation/CommandLineCheck.h"

namespace {

constexpr const char* kUsage =
    "usage: sysprobe processes|groups|io [--samples N] [--interval S]\n"
    "       sysprobe signal --pid PID --started MICROSECONDS [--force]\n"
    "       sysprobe drives [--store DIR [--enabled]]\n"
    "       sysprobe report|pressure|nvme|score\n";

}  // namespace

int main(int argc, char** argv) {
    // Every command's options; each command takes only its own.
    if (auto exit = diskcore::cli::screen(
            argc, argv, kUsage, "--samples= --interval= --pid= --started= --force --store= --enabled")) {
        return *exit;
    }
    if (argc < 2) {
        std::fputs(kUsage, stderr);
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
