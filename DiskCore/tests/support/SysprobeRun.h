// SPDX-License-Identifier: MIT
// Runs the built sysprobe with the given arguments, its standard error kept.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/process/ProcessRunner.h"

namespace diskcore::test {

inline ProcessResult runSysprobe(std::vector<std::string> arguments) {
    ProcessRequest request;
    request.executable = ZIZARER_SYSPROBE;
    request.arguments = std::move(arguments);
    request.errorStream = ErrorStream::capture;
    request.timeLimit = 60;
    request.maximumOutputBytes = 64 << 20;
    return ChildProcessRunner::shared().run(request, CancellationToken());
}

}  // namespace diskcore::test
