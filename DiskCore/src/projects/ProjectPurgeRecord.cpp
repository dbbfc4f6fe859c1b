// SPDX-License-Identifier: MIT
#include "diskcore/projects/ProjectPurgeRecord.h"

#include <algorithm>
#include <numeric>

#include "diskcore/projects/ProjectPurgeReview.h"

namespace diskcore {

namespace {

// Supplies the texts and orderings that purge records are shown and selected by. Protections and
// sort choices are turned into fixed texts by table lookup, and back by comparing against those
// same texts. Records are ordered by size or by age, with the size order also settling ties in
// age, and artefacts within a record by size. Selection reduces a set of chosen ids to those that
// may be staged at present.
constexpr std::array<std::string_view, 10> kMessages = {
    "Scan incomplete or skipped entries; review cannot verify this workspace.",
    "Workspace modified date is unknown; this is not last-used evidence.",
    "Workspace modified within 7 days; batch proposal blocked.",
    "Git tracking evidence unavailable, failed or invalid; artifact remains unverified.",
    "Metadata candidate only; add an owner-reviewed recovery plan or verified restoration evidence.",
    "Artifact contains a deployment keypair name; keep this subtree.",
    "Artifact contains Git metadata or a nested checkout/worktree; keep this subtree.",
    "Artifact contains a Git-tracked file; keep this subtree.",
    "Artifact contains a symbolic link; its contents cannot be verified from this scan.",
    "Project roots, checkout roots and Git metadata cannot be staged.",
};

constexpr std::array<std::string_view, 2> kSortLabels = {"Largest first", "Oldest modified first"};

// Larger projects come first. Equal sizes fall back to the lower id, so the order does not depend
// on how the records arrived.
bool recordBefore(const ProjectPurgeRecord& a, const ProjectPurgeRecord& b) {
    if (a.project.allocatedBytes != b.project.allocatedBytes) {
        return a.project.allocatedBytes > b.project.allocatedBytes;
    }
    return a.project.id < b.project.id;
}

// Oldest first. A record without a date counts as distant future and so sorts behind dated ones,
// and two undated records, being equal, are ordered by size.
bool ageBefore(const ProjectPurgeRecord& a, const ProjectPurgeRecord& b) {
    if (a.newestModified == b.newestModified) {
        return recordBefore(a, b);
    }
    Date left = a.newestModified.value_or(ProjectPurgeReview::kDistantFuture);
    Date right = b.newestModified.value_or(ProjectPurgeReview::kDistantFuture);
    return left < right;
}

}  // namespace

// The enumerator's value is the index into kMessages, with no range check, so the table and the
// enum must be reordered or extended together.
std::string_view message(ProjectPurgeProtection protection) { return kMessages[static_cast<size_t>(protection)]; }

// The reverse lookup needs the exact text, so rewording a message also changes which stored or
// passed strings are recognised. Unknown text gives nullopt.
std::optional<ProjectPurgeProtection> projectPurgeProtection(std::string_view raw) {
    for (ProjectPurgeProtection protection : allProjectPurgeProtections) {
        if (message(protection) == raw) {
            return protection;
        }
    }
    return std::nullopt;
}

// Indexes kSortLabels by enumerator value, under the same rule as message: both must keep the same
// order.
std::string_view label(ProjectPurgeSort sort) { return kSortLabels[static_cast<size_t>(sort)]; }

std::optional<ProjectPurgeSort> projectPurgeSort(std::string_view text) {
    for (ProjectPurgeSort sort : allProjectPurgeSorts) {
        if (label(sort) == text) {
            return sort;
        }
    }
    return std::nullopt;
}

std::set<int64_t> ProjectPurgeRecord::stageableArtifactIDs() const {
    std::set<int64_t> ids;
    for (const ProjectPurgeArtifact& artifact : artifacts) {
        if (artifact.canStage()) {
            ids.insert(artifact.id());
        }
    }
    return ids;
}

namespace ProjectPurgeReview {

// Returns, in ascending order, the selected ids that occur in the records and can be staged. Ids
// that are blocked or no longer present drop out silently, so callers can compare the result with
// what they asked for.
std::vector<int64_t> stageableSelection(const std::set<int64_t>& selection,
                                        const std::vector<ProjectPurgeRecord>& records) {
    // Called by the page for every tick: no set per record, and nothing to
    // walk for an empty selection.
    std::set<int64_t> chosen;
    for (const ProjectPurgeRecord& record : records) {
        // Chosen only ever receives ids from the selection, so equal sizes mean that all were
        // found and the remaining records need no look.
        if (chosen.size() == selection.size()) {
            break;
        }
        for (const ProjectPurgeArtifact& artifact : record.artifacts) {
            if (artifact.canStage() && selection.count(artifact.id())) {
                chosen.insert(artifact.id());
            }
        }
    }
    return {chosen.begin(), chosen.end()};
}

void sortRecords(std::vector<ProjectPurgeRecord>& records, const CancellationCheck& check) {
    std::stable_sort(records.begin(), records.end(), [&](const ProjectPurgeRecord& a, const ProjectPurgeRecord& b) {
        // Polling inside the comparison lets a cancellation be noticed during a long sort, not
        // just before or after it.
        poll(check);
        return recordBefore(a, b);
    });
}

// Larger artefacts first, then the lower finding id. Being stable, the sort keeps the incoming
// order for two entries of the same finding.
void sortArtifacts(std::vector<ProjectPurgeArtifact>& artifacts, const CancellationCheck& check) {
    std::stable_sort(artifacts.begin(), artifacts.end(),
                     [&](const ProjectPurgeArtifact& a, const ProjectPurgeArtifact& b) {
                         poll(check);
                         if (a.finding.allocatedBytes != b.finding.allocatedBytes) {
                             return a.finding.allocatedBytes > b.finding.allocatedBytes;
                         }
                         return a.finding.id < b.finding.id;
                     });
}

// Sorts positions and leaves the records where they are. Sizes 10, 30, 20 give the order 1, 2, 0,
// which means the record at position 1 is shown first.
std::vector<size_t> sortedOrder(const std::vector<ProjectPurgeRecord>& records, ProjectPurgeSort sort) {
    std::vector<size_t> order(records.size());
    std::iota(order.begin(), order.end(), size_t{0});
    const auto before = sort == ProjectPurgeSort::size ? recordBefore : ageBefore;
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return before(records[a], records[b]); });
    return order;
}

// Leaves the input untouched and copies each record once, after the order is known, so that no
// whole records are moved about during the sort.
std::vector<ProjectPurgeRecord> sorted(const std::vector<ProjectPurgeRecord>& records, ProjectPurgeSort sort) {
    std::vector<ProjectPurgeRecord> out;
    out.reserve(records.size());
    for (size_t index : sortedOrder(records, sort)) {
        out.push_back(records[index]);
    }
    return out;
}

}  // namespace ProjectPurgeReview

}  // namespace diskcore
