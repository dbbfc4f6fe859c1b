// SPDX-License-Identifier: MIT
// larkspool: packs local Claude Code and Codex sessions into one ZIP archive.
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <iostream>

#include "larkspool/cli/CommandLine.h"
#include "larkspool/cli/Run.h"

int main(int argc, char** argv) {
    // A closed standard output must not end the run before the archive is written.
    ::signal(SIGPIPE, SIG_IGN);
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    bool colour = ::isatty(STDOUT_FILENO) == 1 && std::getenv("NO_COLOR") == nullptr;
    larkspool::ParsedCommandLine parsed = larkspool::parseCommandLine(arguments, colour);
    if (!parsed.shouldRun) {
        std::cout << parsed.standardOutput << std::flush;
        std::cerr << parsed.standardError << std::flush;
        return parsed.exitCode;
    }
    auto environment = larkspool::RunEnvironment::process(std::cout, std::cerr);
    int status = larkspool::run(parsed.cli, environment);
    std::cout.flush();
    return status;
}
