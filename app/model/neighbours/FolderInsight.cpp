// SPDX-License-Identifier: MIT
#include "model/neighbours/FolderInsight.h"

#include <unistd.h>

#include <sstream>

#include "diskcore/foundation/Paths.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/scan/DiskFormat.h"

namespace zizarer {
namespace {

// Finds agent commands, writes the question about a folder and runs the chosen agent on it.
// detectAgents yields an executable path, prompt builds the text, and start packs both into a
// request held by a task. The process is launched inside wait, on the thread that calls it, not in
// start. The task's token links the two sides: cancel sets it from another thread while wait is
// blocked in the runner.
class ProcessExplainTask final : public FolderExplainTask {
public:
    explicit ProcessExplainTask(diskcore::ProcessRequest request) : m_request(std::move(request)) {}

    void cancel() override { m_cancel.cancel(); }

    // Engine errors from the runner are translated here, so a caller can tell the outcomes apart
    // by the error's kind. The checks below run from the most specific cause to the least.
    FolderExplanationResult wait() override {
        using Kind = FolderExplanationError::Kind;
        diskcore::ProcessResult result;
        try {
            result = diskcore::ChildProcessRunner::shared().run(m_request, m_cancel);
        } catch (const diskcore::CancelledError&) {
            throw FolderExplanationError(Kind::cancelled, "The explanation was cancelled.");
        } catch (const diskcore::EngineError& error) {
            throw FolderExplanationError(Kind::launchFailed, error.message());
        }
        // Tested before the exit status, so a run that hit its time limit is reported as a timeout
        // whatever status it ended with.
        if (result.timedOut) {
            throw FolderExplanationError(Kind::timedOut, "The agent did not answer in time.");
        }
        if (!result.isSuccess()) {
            throw FolderExplanationError(Kind::nonZeroExit,
                                         "The agent stopped with status " + std::to_string(result.status) + ".");
        }
        // An answer made only of spaces, tabs and line breaks counts as empty. Any other output is
        // returned as it came, untrimmed.
        if (result.output.find_first_not_of(" \t\r\n") == std::string::npos) {
            throw FolderExplanationError(Kind::emptyOutput, "The agent answered nothing.");
        }
        return {result.output, result.elapsed};
    }

private:
    diskcore::ProcessRequest m_request;
    diskcore::CancellationToken m_cancel;
};

// Keeps only absolute entries, in PATH order. For "/usr/bin::bin:/opt/x" the result is /usr/bin
// and /opt/x; empty and relative entries would depend on the current directory. A missing PATH
// gives an empty list.
std::vector<std::string> pathFolders(const std::map<std::string, std::string>& environment) {
    std::vector<std::string> out;
    auto it = environment.find("PATH");
    if (it == environment.end()) {
        return out;
    }
    std::stringstream stream(it->second);
    std::string folder;
    while (std::getline(stream, folder, ':')) {
        if (!folder.empty() && folder[0] == '/') {
            out.push_back(folder);
        }
    }
    return out;
}

}  // namespace

std::optional<FolderAssessment> FolderArchetypes::assess(const diskcore::ScanResult&, int64_t,
                                                         std::optional<DeveloperCategory>) {
    return std::nullopt;
}

std::vector<std::pair<FolderAgent, std::string>> FolderExplainer::detectAgents(
    const ExistsCheck& exists, const std::map<std::string, std::string>& environment, const std::string& home) {
    std::vector<std::pair<FolderAgent, std::string>> found;
    // The order of this list is the order of the result. An agent with no existing candidate is
    // left out, so the result holds zero to two entries.
    for (auto [agent, command] : {std::pair{FolderAgent::claude, "claude"}, std::pair{FolderAgent::codex, "codex"}}) {
        std::vector<std::string> candidates;
        if (agent == FolderAgent::claude) {
            candidates.push_back(diskcore::paths::appending(home, ".claude/local/claude"));
        }
        // Fixed places come before PATH, so a copy in the home's .local/bin wins over one in a
        // PATH folder such as /usr/bin. A folder listed in both is merely tested twice, as the
        // search ends at the first hit.
        candidates.push_back(diskcore::paths::appending(home, std::string(".local/bin/") + command));
        candidates.push_back(std::string("/usr/local/bin/") + command);
        for (const auto& folder : pathFolders(environment)) {
            candidates.push_back(diskcore::paths::appending(folder, command));
        }
        for (const auto& candidate : candidates) {
            if (exists(candidate)) {
                found.emplace_back(agent, candidate);
                break;
            }
        }
    }
    return found;
}

std::string FolderExplainer::prompt(const std::string& path, int64_t allocatedBytes, int64_t logicalBytes,
                                    int64_t children, diskcore::Date modified,
                                    const std::optional<FolderAssessment>& assessment) {
    std::string text = "Explain what this folder on my computer is for and whether it is safe to clean up.\n";
    text += "Path: " + path + "\n";
    text += "Size on disk: " + diskcore::DiskFormat::bytes(allocatedBytes) + " (logical " +
            diskcore::DiskFormat::bytes(logicalBytes) + ")\n";
    text += "Direct children: " + std::to_string(children) + "\n";
    // The cast drops fractions of a second, so 1000.9 is written as 1000.
    text += "Last modified (Unix time): " + std::to_string(static_cast<int64_t>(modified.unixSeconds())) + "\n";
    // Only the archetype reaches the agent; the assessment's evidence and coverage are not part of
    // the text. Without an assessment the line is omitted.
    if (assessment) {
        text += "Looks like: " + assessment->archetype + "\n";
    }
    text += "Do not modify or delete anything; answer in a few short paragraphs.";
    return text;
}

std::shared_ptr<FolderExplainTask> FolderExplainer::start(FolderAgent agent, const std::string& executable,
                                                          const std::string& prompt, double timeout,
                                                          size_t maxOutputBytes) {
    // Checking now lets the caller learn of a missing or non-executable command at once, before a
    // worker is committed to wait. The command can still fail to launch later, which wait reports
    // with the same kind.
    if (::access(executable.c_str(), X_OK) != 0) {
        throw FolderExplanationError(FolderExplanationError::Kind::launchFailed,
                                     "The agent command " + executable + " cannot be run.");
    }
    diskcore::ProcessRequest request;
    request.executable = executable;
    // The agents differ only in the word that precedes the prompt. The prompt is a single list
    // element, line breaks included.
    request.arguments = agent == FolderAgent::claude ? std::vector<std::string>{"-p", prompt}
                                                     : std::vector<std::string>{"exec", prompt};
    request.timeLimit = timeout;
    request.maximumOutputBytes = maxOutputBytes;
    return std::make_shared<ProcessExplainTask>(std::move(request));
}

}  // namespace zizarer
