// SPDX-License-Identifier: MIT
// Fakes of the process table and the child-process runner for the in-use checks.
#pragma once

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <optional>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/process/ProcessRunner.h"

namespace diskcore::test {

// Fixed uses and programs, or a table that cannot be read.
class FakeTable final : public ProcessTable {
public:
    // Handed to visitors in this order. The user id passed to a walk is ignored, so a test lists
    // only the uses that should be seen.
    std::vector<ProcessFileUse> uses;
    std::vector<ProcessExecutable> programs;
    // Each process's environment variables.
    std::map<int32_t, std::map<std::string, std::string>> environments;
    // Makes both walks and executables() throw; environmentValue() still answers.
    bool broken = false;
    // Mutable because the walks are const methods.
    mutable int walks = 0;  // of the whole table
    mutable std::vector<std::vector<int32_t>> partialWalks;  // the processes asked for, each time

    void forEachUse(uid_t, const std::function<bool(const ProcessFileUse&)>& visit,
                    const CancellationToken& cancel) const override {
        // Counted before the cancellation and failure checks, so an attempt that throws shows up
        // too.
        ++walks;
        cancel.throwIfCancelled();
        if (broken) {
            throw EngineError("ProcessTable", 1, "unreadable");
        }
        for (const ProcessFileUse& use : uses) {
            // A visitor that answers false ends the walk, and later uses are not offered.
            if (!visit(use)) {
                return;
            }
        }
    }
    void forEachUseOf(uid_t, const std::vector<int32_t>& pids,
                      const std::function<bool(const ProcessFileUse&)>& visit,
                      const CancellationToken& cancel) const override {
        // Noted ahead of the checks as well, so a cancelled or failed request is still on record.
        partialWalks.push_back(pids);
        cancel.throwIfCancelled();
        if (broken) {
            throw EngineError("ProcessTable", 1, "unreadable");
        }
        for (const ProcessFileUse& use : uses) {
            // The process is tested first, so the visitor sees only uses of the requested ids.
            // They come in the order of `uses`, not of `pids`.
            if (std::find(pids.begin(), pids.end(), use.pid) != pids.end() && !visit(use)) {
                return;
            }
        }
    }
    std::vector<ProcessExecutable> executables(std::optional<uid_t>,
                                               const CancellationToken&) const override {
        // Neither the user nor the cancellation token matters here, and the call is not counted as
        // a walk.
        if (broken) {
            throw EngineError("ProcessTable", 1, "unreadable");
        }
        return programs;
    }
    std::optional<std::string> environmentValue(int32_t pid, std::string_view name) const override {
        auto process = environments.find(pid);
        if (process == environments.end()) {
            return std::nullopt;
        }
        // An unknown process and an unset variable both give nullopt, while a variable set to an
        // empty text gives that text.
        auto value = process->second.find(std::string(name));
        return value == process->second.end() ? std::nullopt : std::optional<std::string>(value->second);
    }
};

// Answers every run with `result` and remembers the requests.
class FakeRunner final : public ProcessRunner {
public:
    ProcessResult result;
    mutable std::vector<ProcessRequest> requests;

    ProcessResult run(const ProcessRequest& request, const CancellationToken&) const override {
        // Kept in call order. No process is started and the token is not looked at, so a cancelled
        // run succeeds as well.
        requests.push_back(request);
        return result;
    }
};

}  // namespace diskcore::test
