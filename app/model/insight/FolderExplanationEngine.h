// SPDX-License-Identifier: MIT
// How the folder explanation starts a local agent, as the insight module
// gives it to the explanation model; a test puts its own in the session's
// feature engines.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "model/insight/FolderInsightEngine.h"

namespace zizarer {

struct FolderExplanationEngine {
    // start(agent, executable, prompt, timeout in seconds, output cap in
    // bytes): the running agent's task. Interface thread; throws when the
    // agent could not be started.
    using Start = std::function<std::shared_ptr<FolderExplainTask>(FolderAgent, const std::string&,
                                                                   const std::string&, double, size_t)>;
    Start start;

    // FolderExplainer::start: the agent as a child process.
    static FolderExplanationEngine standard() {
        return {[](FolderAgent agent, const std::string& executable, const std::string& prompt, double timeout,
                   size_t cap) { return FolderExplainer::start(agent, executable, prompt, timeout, cap); }};
    }
};

}  // namespace zizarer
