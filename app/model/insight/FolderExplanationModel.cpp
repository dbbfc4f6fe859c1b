// SPDX-License-Identifier: MIT
#include "model/insight/FolderExplanationModel.h"

#include "model/AppLog.h"
#include "model/BackgroundJobs.h"
#include "model/DeveloperReportModel.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/insight/FolderAssessmentModel.h"
#include "model/insight/InsightModule.h"

namespace zizarer {

// Builds a prompt from a folder's scan data, has a local agent answer it, and holds the one
// explanation on show. explainFolder goes from prompt to detected agent to started task; a worker
// then waits for the task, and its answer or failure is written into the state. The task pointer
// identifies the run: a result is published only while the state still holds that same task.
// Closing, replacing, dismissing and destroying therefore cancel the task first.
FolderExplanationModel::FolderExplanationModel(FeatureHost& host, FolderExplanationEngine engine, QObject* parent)
    : QObject(parent), m_host(host), m_engine(std::move(engine)) {
    // The worker waits for the agent: stop it before the session waits for
    // its workers.
    connect(&host, &FeatureHost::closing, this, [this] {
        if (m_explanation && m_explanation->task) {
            m_explanation->task->cancel();
        }
    });
}

FolderExplanationModel::~FolderExplanationModel() {
    if (m_explanation && m_explanation->task) {
        m_explanation->task->cancel();
    }
}

// Every change of m_explanation goes through here, which ties the change signal to the assignment.
void FolderExplanationModel::setExplanation(std::optional<FolderExplanationState> explanation) {
    publishFeatureValue(m_host, *this, m_explanation, std::move(explanation),
                        &FolderExplanationModel::explanationChanged);
}

std::optional<std::string> FolderExplanationModel::folderPrompt(int64_t id) const {
    const auto& scan = m_host.scan();
    if (!scan || id < 0 || id >= static_cast<int64_t>(scan->nodes.size())) {
        return std::nullopt;
    }
    const auto& node = scan->nodes[static_cast<size_t>(id)];
    if (!node.isDirectory) {
        return std::nullopt;
    }
    // The inspector's assessment of the folder when it is there; made here
    // otherwise.
    const auto* assessments = m_host.featureIfMade<FolderAssessmentModel>();
    // featureIfMade does not create the assessment model just to ask it. If its worker is still
    // busy, ready gives none and the folder is assessed on this thread instead.
    auto known = assessments ? assessments->ready(id) : std::nullopt;
    // A known answer may itself be "no assessment"; it is passed on as it is, not worked out
    // again.
    auto assessment = known ? *known : FolderArchetypes::assess(*scan, id, m_host.feature<DeveloperReportModel>().category(id));
    return FolderExplainer::prompt(scan->path(id), node.allocatedBytes, node.logicalBytes,
                                   static_cast<int64_t>(node.childCount), node.modified, assessment);
}

void FolderExplanationModel::copyFolderPrompt(int64_t id) {
    auto prompt = folderPrompt(id);
    if (!prompt) {
        return;
    }
    m_host.platform().copyToClipboard(*prompt);
    m_host.announceStatus("Copied a folder-explanation prompt · Paste it into your AI assistant");
}

void FolderExplanationModel::explainFolder(int64_t id) {
    auto prompt = m_host.scan() ? folderPrompt(id) : std::nullopt;
    if (!prompt) {
        return;
    }
    const ExplorerServices& services = m_host.services();
    // Collects the programs the search passed over. The status line names them when no agent is
    // left to run; otherwise they only go to the log.
    diskcore::ProgramSearch passedOver;
    auto agents = FolderExplainer::detectAgents(services.isExecutableFile, services.environment, services.home,
                                                services.programTrust, &passedOver.skipped);
    if (agents.empty()) {
        m_host.platform().copyToClipboard(*prompt);
        std::string status = "No local Claude or Codex install found · Prompt copied to paste into your AI assistant";
        if (!passedOver.skipped.empty()) {
            status += " · " + passedOver.skippedSentence();
        }
        m_host.announceStatus(status);
        return;
    }
    if (!passedOver.skipped.empty()) {
        logFailure(lcInsight, passedOver.skippedSentence());
    }
    auto [agent, executable] = agents.front();
    const std::string label = diskcore::label(agent);
    std::shared_ptr<FolderExplainTask> task;
    try {
        // The new agent is started before the old one is cancelled, so a failed start leaves the
        // explanation on show and its agent untouched.
        task = m_engine.start(agent, executable, *prompt, FolderExplainer::defaultTimeout,
                              FolderExplainer::maxOutputBytes);
    } catch (const std::exception& error) {
        logFailure(lcInsight, "Could not start " + label);
        m_host.announceStatus("Could not start " + label + " · " + error.what());
        return;
    }
    // The agent of a replaced explanation would otherwise keep running
    // unseen: stop it before showing the new one.
    if (m_explanation && m_explanation->task) {
        m_explanation->task->cancel();
    }
    FolderExplanationState state;
    state.id = QUuid::createUuid();
    state.folderPath = m_host.scan()->path(id);
    state.agentLabel = label;
    state.prompt = *prompt;
    state.task = task;
    // The state must be in place before the job runs, because publish compares its task with the
    // one held here.
    setExplanation(std::move(state));
    // The cancel callback holds its own reference to the task; m_explanation may belong to another
    // run by then.
    m_work = m_host.work().begin(WorkKind::folderExplanation, label + " is explaining a folder",
                                 [task] { task->cancel(); });
    auto work = [task](const diskcore::CancellationToken&) { return task->wait(); };
    auto publish = [this, task](JobOutcome<FolderExplanationResult>& outcome) {
        // This run was dismissed or replaced. It returns before m_work.finish(), since the ticket
        // may already belong to the newer run.
        if (!m_explanation || m_explanation->task != task) {
            return;
        }
        m_work.finish();
        auto state = *m_explanation;
        if (outcome.value) {
            state.result = *outcome.value;
        } else {
            // This default stands when the job ended with neither a value nor an error.
            FolderExplanationFailure failure{"The explanation was cancelled.",
                                             FolderExplanationError::Kind::cancelled};
            // Rethrowing sorts the stored error by type, most specific first. Only a
            // FolderExplanationError brings a kind; the other handlers leave it empty.
            try {
                if (outcome.error) {
                    std::rethrow_exception(outcome.error);
                }
            } catch (const FolderExplanationError& error) {
                failure = {error.sentence(), error.kind()};
            } catch (const std::exception& error) {
                failure = {std::string("The agent could not explain this folder. ") + error.what(), std::nullopt};
            } catch (...) {
                logFailure(lcInsight, "The agent could not explain a folder");
                failure = {"The agent could not explain this folder.", std::nullopt};
            }
            state.result = failure;
        }
        setExplanation(std::move(state));
    };
    m_host.jobs().run(std::move(work), std::move(publish));
}

void FolderExplanationModel::dismissFolderExplanation() {
    // The result of the cancelled task may still arrive, but publish then finds no explanation and
    // drops it.
    if (m_explanation && m_explanation->task) {
        m_explanation->task->cancel();
    }
    m_work.finish();
    setExplanation(std::nullopt);
}

}  // namespace zizarer
