// SPDX-License-Identifier: MIT
// The tools over the saved scan history: the list of saved scans and the
// changes between two of them. Both reload the history list first (the
// explorer model's workers read the folder); the comparison runs on a
// worker over copies of the two summary records and stops when that job is
// cancelled (the application closing cancels it).
#include "agentbridge/security/AgentSecurity.h"
#include "model/FeatureHost.h"
#include "model/agents/AgentAccessModel.h"
#include "model/agents/AgentToolResults.h"

namespace zizarer {

using agentbridge::AgentJSON;

namespace {

std::optional<std::string> text(const AgentJSON& value) {
    return value.string() ? std::optional<std::string>(*value.string()) : std::nullopt;
}

AgentAccessModel::ToolOutcome failure(const char* message) {
    return {std::nullopt, std::make_exception_ptr(agentbridge::AgentSecurity::failure(message))};
}

}  // namespace

void AgentAccessModel::scanHistory(int64_t limit, ToolDone& done) {
    QPointer<AgentAccessModel> self(this);
    host()->refreshSnapshotHistory([self, limit, done = std::move(done)] {
        FeatureHost* model = self ? self->host() : nullptr;
        if (!model) {
            if (self) {
                done(failure("Zizarer window is unavailable."));
            }
            return;
        }
        AgentJSON::Array entries;
        for (const auto& snapshot : model->savedSnapshots()) {
            if (static_cast<int64_t>(entries.size()) >= limit) {
                break;
            }
            entries.push_back(AgentToolResults::savedScanEntry(snapshot));
        }
        done(ToolOutcome{AgentJSON(std::move(entries)), nullptr});
    });
}

void AgentAccessModel::savedChanges(const AgentJSON& arguments, int64_t limit, ToolDone& done) {
    QPointer<AgentAccessModel> self(this);
    auto pick = [self, before = text(arguments["before"]), after = text(arguments["after"]),
                 query = text(arguments["query"]).value_or(""), limit, done = std::move(done)]() mutable {
        FeatureHost* model = self ? self->host() : nullptr;
        if (!model) {
            if (self) {
                done(failure("Zizarer window is unavailable."));
            }
            return;
        }
        const SavedScanSnapshot* first = nullptr;
        const SavedScanSnapshot* second = nullptr;
        // Ids compare as written: upper-case UUID texts only.
        for (const auto& snapshot : model->savedSnapshots()) {
            const std::string id = snapshot.id.text();
            if (!first && before && id == *before) {
                first = &snapshot;
            }
            if (!second && after && id == *after) {
                second = &snapshot;
            }
        }
        if (!first || !second || first->scan.rootPath != second->scan.rootPath) {
            done(failure("Choose two saved scan IDs with the same root."));
            return;
        }
        self->offThread(
            [before = *first, after = *second, directory = model->snapshotDirectory(), query = std::move(query),
             limit](const diskcore::CancellationToken& cancel) {
                return AgentToolResults::changes(before, after, directory, query, limit, cancel);
            },
            std::move(done));
    };
    host()->refreshSnapshotHistory(std::move(pick));
}

}  // namespace zizarer
