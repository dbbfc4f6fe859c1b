// SPDX-License-Identifier: MIT
#include "diskcore/developer/PackageToolCommand.h"

#include "diskcore/developer/PackageCacheCleanerError.h"
#include "diskcore/foundation/Utf8.h"

namespace diskcore {

// Runs a package manager under fixed limits and turns the outcome into either a status with valid
// UTF-8 text or an exception. A request is built from the caller's values, the shared environment
// and optional extra variables, then given to the injected runner. A timeout is judged first, then
// the completeness of the output if the caller asked for it. The errors defined here share one
// domain and are told apart by their codes, which callers may rely on.
EngineError PackageCacheCleanerError::noAbsoluteCacheDirectory() {
    return EngineError(std::string(kDomain), 1,
                       "The tool did not report an absolute cache directory. Yarn Berry project "
                       "caches can be inspected through Scan Folder.");
}

EngineError PackageCacheCleanerError::timeLimitExceeded() {
    return EngineError(std::string(kDomain), 2,
                       "The tool exceeded its time limit. Its cleanup may be partial; inspect or "
                       "measure the cache again.");
}

// Raised when output that must serve as evidence was cut off or unreadable; a decision based on
// part of it could miss something in use.
EngineError PackageCacheCleanerError::incompleteEvidence() {
    return EngineError(std::string(kDomain), 6,
                       "Current-use evidence was incomplete. Nothing was approved for cleanup.");
}

// Applies to each command run from here, whichever tool it is: Homebrew must not update itself
// first, and Corepack, which can stand in for yarn and pnpm, must neither download a package
// manager nor stop to ask about it.
const std::vector<std::pair<std::string, std::string>>& PackageToolCommand::environment() {
    static const std::vector<std::pair<std::string, std::string>> variables{
        {"HOMEBREW_NO_AUTO_UPDATE", "1"},
        {"HOMEBREW_NO_ANALYTICS", "1"},
        {"COREPACK_ENABLE_NETWORK", "0"},
        {"COREPACK_ENABLE_DOWNLOAD_PROMPT", "0"},
    };
    return variables;
}

// Short form for callers without extra variables; it passes an empty list and shares the behaviour
// of the full form.
PackageToolCommandResult PackageToolCommand::run(
    const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& directory, double timeout, std::size_t maximumOutputBytes,
    bool requireCompleteOutput, bool mergeStandardError, const CancellationToken& cancel,
    const ProcessRunner& runner) {
    return run(executable, arguments, directory, timeout, maximumOutputBytes, requireCompleteOutput,
               mergeStandardError, cancel, {}, runner);
}

PackageToolCommandResult PackageToolCommand::run(
    const std::string& executable, const std::vector<std::string>& arguments,
    const std::string& directory, double timeout, std::size_t maximumOutputBytes,
    bool requireCompleteOutput, bool mergeStandardError, const CancellationToken& cancel,
    const std::vector<std::pair<std::string, std::string>>& extraEnvironment,
    const ProcessRunner& runner) {
    ProcessRequest request;
    request.executable = executable;
    request.arguments = arguments;
    request.workingDirectory = directory;
    for (const auto& [name, value] : environment()) {
        request.environment.emplace_back(name, value);
    }
    // Added after the shared variables, so the request lists the caller's own ones last.
    for (const auto& [name, value] : extraEnvironment) {
        request.environment.emplace_back(name, value);
    }
    // Merged, error text arrives in the same output as the result and counts toward its size
    // limit; otherwise it is dropped and the caller can't see it.
    request.errorStream = mergeStandardError ? ErrorStream::merge : ErrorStream::discard;
    request.timeLimit = timeout;
    request.killGrace = 1.0;
    request.maximumOutputBytes = maximumOutputBytes;

    // Cancellation (before the launch or during the run) leaves as
    // CancelledError from the runner; a launch failure as its POSIX error.
    ProcessResult result = runner.run(request, cancel);
    // Comes before status and output are used, since those of a process stopped halfway say
    // nothing about success.
    if (result.timedOut) {
        throw PackageCacheCleanerError::timeLimitExceeded();
    }
    // Validity has to be tested on the raw bytes: sanitized below yields valid text whatever it is
    // given, which would hide the damage.
    if (requireCompleteOutput && (result.outputTruncated || !utf8::isValid(result.output))) {
        throw PackageCacheCleanerError::incompleteEvidence();
    }
    // A nonzero status is returned, not thrown, so the caller has to check it, as
    // PackageCacheTool::cacheDirectory does.
    return PackageToolCommandResult{result.status, utf8::sanitized(result.output)};
}

}  // namespace diskcore
