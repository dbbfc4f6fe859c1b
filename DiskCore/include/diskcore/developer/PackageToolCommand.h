// SPDX-License-Identifier: MIT
// Runs one package tool (or a process probe) with the package tools' limits
// and environment, through the shared child-process runner.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/process/ProcessRunner.h"

namespace diskcore {

struct PackageToolCommandResult {
    // The exit code, or the signal number when a signal ended the tool.
    int32_t status = 0;
    // Standard output (plus standard error when merged), at most the cap,
    // invalid UTF-8 replaced by U+FFFD.
    std::string output;

    friend bool operator==(const PackageToolCommandResult&,
                           const PackageToolCommandResult&) = default;
};

class PackageToolCommand {
public:
    // The variables every package tool run gets over the inherited
    // environment: HOMEBREW_NO_AUTO_UPDATE and HOMEBREW_NO_ANALYTICS = "1",
    // COREPACK_ENABLE_NETWORK and COREPACK_ENABLE_DOWNLOAD_PROMPT = "0".
    // (The runner adds the switches of a version-manager shim itself.)
    static const std::vector<std::pair<std::string, std::string>>& environment();

    // Runs `executable` with `arguments` (no shell) in `directory`, standard
    // input on the null device and standard error on the null device or,
    // when `mergeStandardError`, in the output. The tool is asked to stop
    // (SIGTERM to its group) once `timeout` seconds have passed and killed one
    // second later. A non-zero status is a result, not an error.
    // Throws: CancelledError when `cancel` is set before the launch (nothing
    // runs) or during the run (after the tool is stopped and reaped);
    // "CacheCleaner" code 2 when the time limit stopped it (even if it then
    // exited by itself); with `requireCompleteOutput`, code 6 when the output
    // passed `maximumOutputBytes` or is not valid UTF-8; the runner's POSIX
    // error when the launch fails. Blocks for the tool's run time; call it
    // off the main thread. Any thread; calls share nothing.
    static PackageToolCommandResult run(const std::string& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::string& directory, double timeout,
                                        std::size_t maximumOutputBytes, bool requireCompleteOutput,
                                        bool mergeStandardError, const CancellationToken& cancel,
                                        const ProcessRunner& runner = ChildProcessRunner::shared());
    // The same with `extraEnvironment` set after environment() (a later
    // entry of the same name wins).
    static PackageToolCommandResult run(const std::string& executable,
                                        const std::vector<std::string>& arguments,
                                        const std::string& directory, double timeout,
                                        std::size_t maximumOutputBytes, bool requireCompleteOutput,
                                        bool mergeStandardError, const CancellationToken& cancel,
                                        const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
                                        const ProcessRunner& runner = ChildProcessRunner::shared());
};

}  // namespace diskcore
