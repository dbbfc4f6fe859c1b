// SPDX-License-Identifier: MIT
// The duplicate search, folder explanation and project dependency discovery
// drivers.
#include <deque>

#include "model/ExplorerModel.h"

namespace zizarer {

namespace {

constexpr size_t kDuplicateLogLines = 100;
constexpr double kExplanationTimeLimit = 120;
constexpr size_t kExplanationOutputCap = 262144;
constexpr int64_t kDependencyDirectoryLimit = 150000;
constexpr double kDependencyTimeLimit = 45;

}  // namespace

void ExplorerModel::findDuplicates() {
    if (!m_scan || m_busy || (m_moves && m_moves->busy()) || m_duplicatesLoading) {
        return;
    }
    invalidateDuplicateReview();
    QUuid version = m_duplicateVersion;
    diskcore::SharedScan scan = m_scan;
    setDuplicatesLoading(true);

    auto integer = [this](const char* key) -> std::optional<int64_t> {
        auto value = defaults().value(key);
        if (!value || !value->is_number_integer()) {
            return std::nullopt;
        }
        return value->get<int64_t>();
    };
    auto cache = defaults().value("duplicateHashCache");
    DuplicateSearchOptions options(integer("duplicateCoveragePercent").value_or(100),
                                   integer("duplicateHashConcurrency").value_or(4),
                                   cache && cache->is_boolean() ? cache->get<bool>() : true);
    bool verbose = defaults().boolValue("duplicateVerboseLog").value_or(false);

    QPointer<ExplorerModel> self(this);
    auto* jobs = &m_jobs;
    DuplicateLog log;
    if (verbose) {
        log = [self, jobs, version](const std::string& line) {
            jobs->post([self, version, line] {
                if (!self || self->m_duplicateVersion != version) {
                    return;
                }
                auto lines = self->m_duplicateLog;
                lines.push_back(line);
                if (lines.size() > kDuplicateLogLines) {
                    lines.erase(lines.begin(), lines.end() - kDuplicateLogLines);
                }
                self->setDuplicateLog(std::move(lines));
            });
        };
    }
    auto find = m_services.findDuplicates;
    diskcore::CancellationToken token;
    auto work = [find, scan, options, log](const diskcore::CancellationToken& cancel) {
        return find(*scan, options, log, cancel);
    };
    auto isCurrent = [this, version, token] { return !token.isCancelled() && m_duplicateVersion == version; };
    auto publish = [this](JobOutcome<std::vector<DuplicateGroup>>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        if (outcome.value) {
            setDuplicateGroups(std::move(*outcome.value));
            setDuplicatesSearched(true);
            setDuplicatesLoading(false);
        } else {
            setDuplicatesLoading(false);
            setDuplicatesError(outcome.errorMessage());
        }
    };
    m_duplicateTask = m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

std::optional<DeveloperCategory> ExplorerModel::cleanupCategory(int64_t id) const {
    if (auto it = m_reportFindingsByID.find(id); it != m_reportFindingsByID.end()) {
        return it->second.category;
    }
    if (!m_developerReport) {
        return std::nullopt;
    }
    for (const auto& finding : m_developerReport->findings) {
        if (finding.id == id) {
            return finding.category;
        }
    }
    return std::nullopt;
}

std::optional<std::string> ExplorerModel::folderPrompt(int64_t id) const {
    if (!m_scan || id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size())) {
        return std::nullopt;
    }
    const auto& node = m_scan->nodes[static_cast<size_t>(id)];
    if (!node.isDirectory) {
        return std::nullopt;
    }
    auto assessment = FolderArchetypes::assess(*m_scan, id, cleanupCategory(id));
    return FolderExplainer::prompt(m_scan->path(id), node.allocatedBytes, node.logicalBytes,
                                   static_cast<int64_t>(node.childCount), node.modified, assessment);
}

void ExplorerModel::explainFolder(int64_t id) {
    auto prompt = m_scan ? folderPrompt(id) : std::nullopt;
    if (!prompt) {
        return;
    }
    auto agents = FolderExplainer::detectAgents(m_services.isExecutableFile, m_services.environment, m_services.home);
    if (agents.empty()) {
        m_platform.copyToClipboard(*prompt);
        setProgress("No local Claude or Codex install found · Prompt copied to paste into your AI assistant");
        return;
    }
    auto [agent, executable] = agents.front();
    std::string label = agent == FolderAgent::claude ? "Claude" : "Codex";
    std::shared_ptr<FolderExplainTask> task;
    try {
        task = m_services.startExplanation(agent, executable, *prompt, kExplanationTimeLimit, kExplanationOutputCap);
    } catch (const std::exception& error) {
        setProgress("Could not start " + label + " · " + error.what());
        return;
    }
    // The agent of a replaced explanation would otherwise keep running
    // unseen: stop it before showing the new one.
    if (m_folderExplanation && m_folderExplanation->task) {
        m_folderExplanation->task->cancel();
    }
    FolderExplanationState state;
    state.id = QUuid::createUuid();
    state.folderPath = m_scan->path(id);
    state.agentLabel = label;
    state.prompt = *prompt;
    state.task = task;
    setFolderExplanation(std::move(state));
    auto work = [task](const diskcore::CancellationToken&) { return task->wait(); };
    auto publish = [this, task](JobOutcome<FolderExplanationResult>& outcome) {
        if (!m_folderExplanation || m_folderExplanation->task != task) {
            return;
        }
        auto state = *m_folderExplanation;
        if (outcome.value) {
            state.result = *outcome.value;
        } else {
            FolderExplanationFailure failure{outcome.errorMessage(), std::nullopt};
            try {
                if (outcome.error) {
                    std::rethrow_exception(outcome.error);
                }
                failure.message = "The explanation was cancelled.";
                failure.kind = FolderExplanationError::Kind::cancelled;
            } catch (const FolderExplanationError& error) {
                failure.kind = error.kind();
            } catch (...) {
            }
            state.result = failure;
        }
        setFolderExplanation(std::move(state));
    };
    m_jobs.run(std::move(work), std::move(publish));
}

void ExplorerModel::dismissFolderExplanation() {
    if (m_folderExplanation && m_folderExplanation->task) {
        m_folderExplanation->task->cancel();
    }
    setFolderExplanation(std::nullopt);
}

void ExplorerModel::discoverProjectDependencies(std::vector<std::string> promptAvoidanceFolders) {
    setProjectDependenciesBusy(true);
    QUuid version = m_scanVersion;
    auto excluded = m_excludedFolders;
    auto discover = m_services.discoverDependencies;
    auto home = m_services.home;
    QPointer<ExplorerModel> self(this);
    auto* jobs = &m_jobs;
    auto progress = [self, jobs, version](const ProjectDependencyDiscovery& partial) {
        jobs->post([self, version, partial] {
            if (!self || self->m_scanVersion != version || !self->m_projectDependenciesBusy) {
                return;
            }
            const auto& published = self->m_projectDependencies;
            if (published ? partial.directoriesVisited > published->directoriesVisited
                          : partial.directoriesVisited > 0) {
                self->setProjectDependencies(partial);
            }
        });
    };
    diskcore::CancellationToken token;
    auto work = [=](const diskcore::CancellationToken& cancel) {
        return discover(home, excluded, promptAvoidanceFolders, kDependencyDirectoryLimit, kDependencyTimeLimit,
                        progress, cancel);
    };
    auto isCurrent = [this, version, token] { return !token.isCancelled() && m_scanVersion == version; };
    auto publish = [this](JobOutcome<ProjectDependencyDiscovery>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        if (outcome.value) {
            setProjectDependencies(std::move(*outcome.value));
        }
        setProjectDependenciesBusy(false);
    };
    m_projectDependenciesTask = m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

}  // namespace zizarer
