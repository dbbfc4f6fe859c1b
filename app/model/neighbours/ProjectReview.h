// SPDX-License-Identifier: MIT
// Stand-ins for the records of the project purge review and the App Data
// (application leftover) review: the fields the explorer model reads, and
// the page state of the project review. The projects and applications
// subsystems replace this file.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/Date.h"

namespace zizarer {

// --- Project review ---

// What git says about one project's artefacts: the tracked node ids and the
// checkout holding them, a failure text, or no git evidence at all.
struct ProjectPurgeGitEvidence {
    enum class Kind { verified, failed, unavailable };
    Kind kind = Kind::unavailable;
    std::set<int64_t> trackedNodeIDs;  // verified only
    std::string checkoutRoot;          // verified only
    std::string text;                  // failed only

    static ProjectPurgeGitEvidence verified(std::set<int64_t> tracked, std::string checkoutRoot) {
        return {Kind::verified, std::move(tracked), std::move(checkoutRoot), {}};
    }
    static ProjectPurgeGitEvidence failed(std::string text) { return {Kind::failed, {}, {}, std::move(text)}; }
    static ProjectPurgeGitEvidence unavailable() { return {}; }
    friend bool operator==(const ProjectPurgeGitEvidence&, const ProjectPurgeGitEvidence&) = default;
};

// The per-project input of the second review pass.
struct ProjectPurgeProbe {
    ProjectPurgeGitEvidence git;
    std::map<int64_t, std::string> rebuildability;  // artefact id to evidence text
    std::map<int64_t, std::string> recoveryPlans;   // artefact id to the owner's plan
    friend bool operator==(const ProjectPurgeProbe&, const ProjectPurgeProbe&) = default;
};

// One candidate artefact of a project; `finding.id` is its node id. Any
// protection keeps it out of cleanup.
struct ProjectPurgeArtifact {
    diskcore::DeveloperFinding finding;
    std::string rebuildabilityEvidence;
    std::string userReviewedRecoveryPlan;
    std::vector<std::string> protections;
    friend bool operator==(const ProjectPurgeArtifact&, const ProjectPurgeArtifact&) = default;
};

// One project with its candidate artefacts; `project.id` is its node id.
struct ProjectPurgeRecord {
    diskcore::DeveloperProject project;
    std::vector<std::string> signatures;
    diskcore::Date newestModified{};
    std::vector<std::string> protections;
    std::vector<ProjectPurgeArtifact> artifacts;

    // The node ids of the artefacts without protections.
    std::set<int64_t> stageableArtifactIDs() const {
        std::set<int64_t> ids;
        for (const auto& artifact : artifacts) {
            if (artifact.protections.empty()) {
                ids.insert(artifact.finding.id);
            }
        }
        return ids;
    }
    friend bool operator==(const ProjectPurgeRecord&, const ProjectPurgeRecord&) = default;
};

// The ids of `ids` that are stageable in some record, ascending.
inline std::vector<int64_t> stageableSelection(const std::set<int64_t>& ids,
                                               const std::vector<ProjectPurgeRecord>& records) {
    std::set<int64_t> stageable;
    for (const auto& record : records) {
        for (int64_t id : record.stageableArtifactIDs()) {
            if (ids.count(id)) {
                stageable.insert(id);
            }
        }
    }
    return {stageable.begin(), stageable.end()};
}

// State of the project review page.
struct ProjectPurgeViewStatus {
    enum class Kind { error, idle, ready, loading };
    Kind kind = Kind::idle;
    std::string text;  // the error message or the idle hint

    static ProjectPurgeViewStatus idle(std::string hint) { return {Kind::idle, std::move(hint)}; }
    static ProjectPurgeViewStatus error(std::string text) { return {Kind::error, std::move(text)}; }
    static ProjectPurgeViewStatus loading() { return {Kind::loading, {}}; }
    static ProjectPurgeViewStatus ready() { return {Kind::ready, {}}; }
    bool isLoading() const { return kind == Kind::loading; }
    bool isReady() const { return kind == Kind::ready; }
    friend bool operator==(const ProjectPurgeViewStatus&, const ProjectPurgeViewStatus&) = default;
};

// --- App Data review ---

// One installed application found by the reference walk.
struct AppReference {
    std::string identifier;
    std::vector<std::string> names;
    std::string path;
    friend bool operator==(const AppReference&, const AppReference&) = default;
};

// The installed applications as far as the walk saw them.
struct AppLeftoverInventory {
    std::vector<AppReference> applications;
    bool complete = false;  // false when a limit, the depth or the time cut the walk
    diskcore::Date checkedAt{};
    friend bool operator==(const AppLeftoverInventory&, const AppLeftoverInventory&) = default;
};

// One direct child of an application-data category folder; `id` is its scan
// node id.
struct AppLeftoverRecord {
    enum class Status { protectedData, unidentified, unattributedCandidate };
    int64_t id = 0;
    std::string path;
    Status status = Status::unidentified;
    friend bool operator==(const AppLeftoverRecord&, const AppLeftoverRecord&) = default;
};

// Result of the App Data review of leftovers.
struct AppLeftoverReviewResult {
    std::vector<AppLeftoverRecord> records;
    bool inventoryComplete = false;
    diskcore::Date inventoryCheckedAt{};
    // The inventory supports concluding that an application is absent.
    bool absenceEvidenceAvailable = false;
    bool scanIncomplete = false;

    // The records whose status is an unattributed candidate, in order.
    std::vector<AppLeftoverRecord> candidates() const {
        std::vector<AppLeftoverRecord> out;
        std::copy_if(records.begin(), records.end(), std::back_inserter(out), [](const AppLeftoverRecord& record) {
            return record.status == AppLeftoverRecord::Status::unattributedCandidate;
        });
        return out;
    }
    // Whether a candidate has exactly this id and path.
    bool hasCandidate(int64_t id, const std::string& path) const {
        return std::any_of(records.begin(), records.end(), [&](const AppLeftoverRecord& record) {
            return record.status == AppLeftoverRecord::Status::unattributedCandidate && record.id == id &&
                   record.path == path;
        });
    }
    friend bool operator==(const AppLeftoverReviewResult&, const AppLeftoverReviewResult&) = default;
};

}  // namespace zizarer
