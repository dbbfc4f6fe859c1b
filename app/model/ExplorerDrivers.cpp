// SPDX-License-Identifier: MIT
// The folder explanation and project dependency discovery drivers.
#include <deque>

#include "model/ExplorerModel.h"

namespace zizarer {

namespace {

// Both bounds go unchanged into the discovery call in discoverProjectDependencies. Nothing here
// checks them again.
constexpr int64_t kDependencyDirectoryLimit = 150000;
constexpr double kDependencyTimeLimit = 45;

}  // namespace

std::optional<DeveloperCategory> ExplorerModel::cleanupCategory(int64_t id) const {
    return m_developerReportModel->category(id);
}

// Yields no prompt without a scan, for an id outside the node list, or for a file. The id doubles
// as the index into the nodes, so the range test must come before the cast, where a negative id
// would wrap to a huge index.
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
    // With no agent found the prompt itself is the result: it goes to the clipboard, and an
    // explanation already on display is left alone.
    if (agents.empty()) {
        m_platform.copyToClipboard(*prompt);
        setProgress("No local Claude or Codex install found · Prompt copied to paste into your AI assistant");
        return;
    }
    auto [agent, executable] = agents.front();
    const std::string label = diskcore::label(agent);
    std::shared_ptr<FolderExplainTask> task;
    // The new task starts before the old one is cancelled, so a failed start leaves the previous
    // explanation running and shown.
    try {
        task = m_services.startExplanation(agent, executable, *prompt, FolderExplainer::defaultTimeout,
                                              FolderExplainer::maxOutputBytes);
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
    // The state must hold the new task before the job runs, because publish accepts a result only
    // when the stored task matches its own.
    setFolderExplanation(std::move(state));
    auto work = [task](const diskcore::CancellationToken&) { return task->wait(); };
    auto publish = [this, task](JobOutcome<FolderExplanationResult>& outcome) {
        // Drops the result of an explanation that was dismissed or replaced meanwhile. The
        // captured pointer keeps the task alive, so its address cannot be reused by a newer one.
        if (!m_folderExplanation || m_folderExplanation->task != task) {
            return;
        }
        auto state = *m_folderExplanation;
        if (outcome.value) {
            state.result = *outcome.value;
        } else {
            // This default stands when the outcome has neither a value nor an error. Otherwise the
            // stored error is rethrown to sort it by type: a FolderExplanationError keeps its own
            // sentence and kind, and other errors carry no kind.
            FolderExplanationFailure failure{"The explanation was cancelled.",
                                             FolderExplanationError::Kind::cancelled};
            try {
                if (outcome.error) {
                    std::rethrow_exception(outcome.error);
                }
            } catch (const FolderExplanationError& error) {
                failure = {error.sentence(), error.kind()};
            } catch (const std::exception& error) {
                failure = {std::string("The agent could not explain this folder. ") + error.what(), std::nullopt};
            } catch (...) {
                failure = {"The agent could not explain this folder.", std::nullopt};
            }
            state.result = failure;
        }
        setFolderExplanation(std::move(state));
    };
    m_jobs.run(std::move(work), std::move(publish));
}

// Clearing the state after the cancel also makes publish in explainFolder ignore a result that
// still arrives.
void ExplorerModel::dismissFolderExplanation() {
    if (m_folderExplanation && m_folderExplanation->task) {
        m_folderExplanation->task->cancel();
    }
    setFolderExplanation(std::nullopt);
}

void ExplorerModel::discoverProjectDependencies(std::vector<std::string> promptAvoidanceFolders) {
    setProjectDependenciesBusy(true);
    // The worker gets copies of the model's settings, so later changes to the model do not reach a
    // running discovery.
    QUuid version = m_scanVersion;
    auto excluded = m_excludedFolders;
    auto discover = m_services.discoverDependencies;
    auto home = m_services.home;
    // A posted progress update can run after the model is destroyed. The QPointer is null by then,
    // and the update is dropped.
    QPointer<ExplorerModel> self(this);
    auto* jobs = &m_jobs;
    auto progress = [self, jobs, version](const ProjectDependencyDiscovery& partial) {
        jobs->post([self, version, partial] {
            // Progress is also stale once another scan is loaded or the busy flag has been
            // cleared.
            if (!self || self->m_scanVersion != version || !self->m_projectDependenciesBusy) {
                return;
            }
            // Partial results may only grow: with 400 directories published, a partial of 400 is
            // dropped and one of 401 is shown. With nothing published, a partial needs at least
            // one directory.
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
        // The final result replaces the partial ones without comparing counts. After an error
        // there is no value, so whatever was last published stays and only the busy flag is
        // cleared.
        if (outcome.value) {
            setProjectDependencies(std::move(*outcome.value));
        }
        setProjectDependenciesBusy(false);
    };
    m_projectDependenciesTask = m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

}  // namespace zizarer
