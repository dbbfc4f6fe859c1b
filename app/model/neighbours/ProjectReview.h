// SPDX-License-Identifier: MIT
// The records of the project purge review (the projects engine's types),
// the page state of the project review, and stand-ins for the App Data
// (application leftover) review, which the applications subsystem replaces.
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
#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/projects/ProjectPurgeReview.h"

namespace zizarer {

// --- Project review ---

// The records, evidence and probes are the projects engine's own.
using diskcore::ProjectPurgeArtifact;
using diskcore::ProjectPurgeGitEvidence;
using diskcore::ProjectPurgeProbe;
using diskcore::ProjectPurgeProtection;
using diskcore::ProjectPurgeRecord;

// The ids of `ids` that are stageable in some record, ascending.
inline std::vector<int64_t> stageableSelection(const std::set<int64_t>& ids,
                                               const std::vector<ProjectPurgeRecord>& records) {
    return diskcore::ProjectPurgeReview::stageableSelection(ids, records);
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
