// SPDX-License-Identifier: MIT
// Stand-in for the developer storage engine: categories, groups, findings,
// projects and the report, with a small name-based classifier. The real
// engine replaces this file.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace zizarer {

// Called every 256 items of a long computation; stops it by throwing.
using CancellationCheck = std::function<void()>;

inline CancellationCheck cancellationCheck(const diskcore::CancellationToken& token) {
    return [token] { token.throwIfCancelled(); };
}

enum class DeveloperCategory : uint8_t {
    claudeSessions,
    codexSessions,
    aiCaches,
    toolData,
    gitRepositories,
    nodeModules,
    installedModules,
    pythonEnvironments,
    packageCaches,
    containerStorage,
    modelCaches,
    buildOutputs,
    temporary,
    installers,
    oldDownloads,
};

struct DeveloperGroup {
    DeveloperCategory category = DeveloperCategory::claudeSessions;
    int64_t allocatedBytes = 0;
    int64_t logicalBytes = 0;
    int64_t fileCount = 0;
    std::vector<int64_t> rootIDs;
    std::unordered_map<int64_t, int64_t> rootAllocatedBytes;

    friend bool operator==(const DeveloperGroup&, const DeveloperGroup&) = default;
};

struct DeveloperFinding {
    int64_t id = 0;
    DeveloperCategory category = DeveloperCategory::claudeSessions;
    int64_t allocatedBytes = 0;
    std::optional<int64_t> projectID;

    friend bool operator==(const DeveloperFinding&, const DeveloperFinding&) = default;
};

struct DeveloperProject {
    int64_t id = 0;
    std::string name;
    int64_t allocatedBytes = 0;
    std::vector<int64_t> findingIDs;

    friend bool operator==(const DeveloperProject&, const DeveloperProject&) = default;
};

struct DeveloperReport {
    std::vector<DeveloperFinding> findings;
    std::vector<DeveloperProject> projects;

    // Findings per classified root (largest first, equal sizes by id) and
    // the folders holding them as projects. Polls `check` every 256 roots.
    static DeveloperReport build(const diskcore::ScanResult& scan, const std::vector<DeveloperGroup>& groups,
                                 const CancellationCheck& check);

    friend bool operator==(const DeveloperReport&, const DeveloperReport&) = default;
};

class DeveloperInsights {
public:
    // The fifteen groups in category order. The stand-in recognises
    // node_modules, Python environments (.venv, venv), Claude sessions
    // (.claude/projects), Codex sessions (.codex/sessions) and package
    // caches (.npm, .cache/pip). Polls `check` every 256 nodes.
    static std::vector<DeveloperGroup> analyze(const diskcore::ScanResult& scan, diskcore::Date now,
                                               const CancellationCheck& check);
};

}  // namespace zizarer
