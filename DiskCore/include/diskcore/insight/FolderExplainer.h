// SPDX-License-Identifier: MIT
// Asking the owner's local AI agent command line (claude or codex) to explain
// one scanned folder, read-only: the agents, where they are found, the
// prompt, and one running agent.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/insight/FolderArchetypes.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/process/TrustedPrograms.h"

namespace diskcore {

// The agent command lines, claude first.
enum class FolderAgent { claude, codex };

inline constexpr FolderAgent kAllFolderAgents[] = {FolderAgent::claude, FolderAgent::codex};

// The executable's file name ("claude").
std::string_view rawValue(FolderAgent agent);
// The display name ("Claude").
std::string label(FolderAgent agent);
// The argument vector after argv[0]. No tools and no writes: claude gets
// "-p", the prompt, "--tools", "", "--strict-mcp-config"; codex gets
// "--disable", "shell_tool", "exec", "--sandbox", "read-only",
// "--skip-git-repo-check", the prompt. The prompt is always one argument.
std::vector<std::string> arguments(FolderAgent agent, const std::string& prompt);

struct FolderExplanationResult {
    std::string text;  // the agent's standard output, decoded and trimmed
    double elapsed = 0;
    friend bool operator==(const FolderExplanationResult&, const FolderExplanationResult&) = default;
};

// Why an explanation failed: the case, the exit status (nonZeroExit) and
// the message (the launch error, or the head of the agent's standard error).
class FolderExplanationError : public EngineError {
public:
    enum class Kind { launchFailed, nonZeroExit, timedOut, emptyOutput, cancelled };

    FolderExplanationError(Kind kind, int status = 0, std::string message = {});
    FolderExplanationError(Kind kind, std::string message) : FolderExplanationError(kind, 0, std::move(message)) {}

    Kind kind() const { return m_kind; }
    int status() const { return m_status; }
    // The sentence the owner reads for this failure ("The agent exited with
    // code 2: …").
    std::string sentence() const;

private:
    Kind m_kind;
    int m_status;
};

// "Answered in 12.4s by Claude": the seconds with at most one fraction digit
// in `locale` (ICU name, "" for the process default).
std::string answeredLine(double elapsed, const std::string& agentLabel, const char* locale = "");

// One agent run. cancel() may come from any thread at any time; wait() is
// called once, off the interface thread.
class FolderExplainTask {
public:
    virtual ~FolderExplainTask() = default;
    // Stops a running agent (SIGTERM to its group, SIGKILL 2 s later) or
    // marks a finished one: wait() then throws `cancelled`.
    virtual void cancel() = 0;
    // Runs the agent to its end and returns its answer, or throws
    // FolderExplanationError: launchFailed, nonZeroExit, timedOut,
    // emptyOutput or cancelled (a cancel before, during or after the run).
    virtual FolderExplanationResult wait() = 0;
};

namespace FolderExplainer {

inline constexpr double defaultTimeout = 120;
inline constexpr size_t maxOutputBytes = 262144;
// Captured standard error kept, and the part of it a failure shows.
inline constexpr size_t maxErrorBytes = 65536;
inline constexpr size_t shownErrorBytes = 2048;
// Seconds between the terminate request and the kill.
inline constexpr double stopGrace = 2;

using ExistsCheck = std::function<bool(const std::string&)>;

// True for a regular file this process may execute (links followed).
bool isExecutableFile(const std::string& path);

// The installed agents, at most one entry each, claude first: for each
// agent, the first of the system folders (/usr/local/bin, /usr/bin, /bin),
// home/.local/bin, home/.claude/local, /opt/homebrew/bin and then the
// absolute folders of PATH (repeats dropped, relative entries ignored)
// holding a file of the agent's name that passes `exists` and that `trust`
// does not refuse. The refused copies are added to `skipped` when given.
std::vector<std::pair<FolderAgent, std::string>> detectAgents(
    const ExistsCheck& exists, const std::map<std::string, std::string>& environment, const std::string& home,
    const TrustedPrograms::TrustTest& trust = TrustedPrograms::distrust, std::vector<SkippedProgram>* skipped = nullptr);

// How the prompt writes numbers, sizes and the date.
struct PromptFormat {
    // nullopt: the owner's setting (DiskFormat::bytes).
    std::optional<bool> binaryUnits;
    // ICU locale and time-zone names; "" for the process defaults.
    std::string locale;
    std::string timeZone;
};

// The fixed prompt about one folder: its path (line breaks, line and
// paragraph separators read "↵", tabs "⇥", other control characters,
// bidirectional controls and invalid UTF-8 U+FFFD, so a name can neither
// forge a line nor reorder one), its measurements and the assessment's
// explanation.
std::string prompt(const std::string& path, int64_t allocatedBytes, int64_t logicalBytes, int64_t children,
                   Date modified, const std::optional<FolderAssessment>& assessment,
                   const PromptFormat& format = {});

// `path` with the characters above replaced, for one line of text.
std::string singleLine(std::string_view path);

// Checks the executable (a regular file this process may run; else
// launchFailed) and returns the task that runs it with arguments(prompt)
// through `runner` when waited for: standard input the null device,
// standard error captured, a fresh empty private working folder (0700,
// removed afterwards), the environment inherited.
std::shared_ptr<FolderExplainTask> start(FolderAgent agent, const std::string& executable, const std::string& prompt,
                                         double timeout = defaultTimeout, size_t maxOutput = maxOutputBytes,
                                         const ProcessRunner& runner = ChildProcessRunner::shared());

}  // namespace FolderExplainer

}  // namespace diskcore
