// SPDX-License-Identifier: MIT
// Stand-in for folder insight: which local AI agent commands exist, the
// prompt about one folder, and the running agent process. The folder
// insight subsystem replaces this file.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/scan/ScanResult.h"
#include "model/DeveloperEngine.h"

namespace zizarer {

enum class FolderAgent { claude, codex };

struct FolderAssessment {
    std::string archetype;
    std::vector<std::string> evidence;
    double coverage = 0;
};

struct FolderExplanationResult {
    std::string text;
    double elapsed = 0;
};

class FolderExplanationError : public diskcore::EngineError {
public:
    enum class Kind { launchFailed, nonZeroExit, timedOut, emptyOutput, cancelled };
    FolderExplanationError(Kind kind, std::string message)
        : diskcore::EngineError("FolderExplanation", static_cast<int>(kind) + 1, std::move(message)), m_kind(kind) {}
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

// One running agent command. `cancel` may be called from any thread;
// `wait` blocks its caller (a worker) until the agent ends.
class FolderExplainTask {
public:
    virtual ~FolderExplainTask() = default;
    virtual void cancel() = 0;
    // The answer, or throws FolderExplanationError.
    virtual FolderExplanationResult wait() = 0;
};

namespace FolderArchetypes {
// The stand-in recognises nothing and answers none.
std::optional<FolderAssessment> assess(const diskcore::ScanResult& scan, int64_t folderID,
                                       std::optional<DeveloperCategory> category);
}

namespace FolderExplainer {

using ExistsCheck = std::function<bool(const std::string&)>;

// At most one (agent, executable) per agent, Claude first: the first
// candidate path (the agent's usual install places, then each PATH folder)
// that passes `exists`.
std::vector<std::pair<FolderAgent, std::string>> detectAgents(const ExistsCheck& exists,
                                                              const std::map<std::string, std::string>& environment,
                                                              const std::string& home);

// The prompt that asks about one folder.
std::string prompt(const std::string& path, int64_t allocatedBytes, int64_t logicalBytes, int64_t children,
                   diskcore::Date modified, const std::optional<FolderAssessment>& assessment);

// Starts the agent (claude -p PROMPT, codex exec PROMPT) with a time limit
// and an output cap. Throws FolderExplanationError(launchFailed) when the
// executable cannot be run.
std::shared_ptr<FolderExplainTask> start(FolderAgent agent, const std::string& executable, const std::string& prompt,
                                         double timeout, size_t maxOutputBytes);

}  // namespace FolderExplainer

}  // namespace zizarer
