// SPDX-License-Identifier: MIT
// The records of the project purge review (the projects engine's types) and
// the page state of the project review.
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

}  // namespace zizarer
