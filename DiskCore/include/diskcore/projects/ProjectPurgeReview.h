// SPDX-License-Identifier: MIT
// The project purge review: project folders of a scan found by their
// signatures, their dependency, environment and build folders, and the
// protections that keep them. Pure computation over a finished scan and its
// developer report; it reads no file and runs no program.
#pragma once

#include <map>
#include <set>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::ProjectPurgeReview {

// A workspace modified less than this many seconds before `now` is recent.
inline constexpr double kMinimumModifiedAge = 604800;
// The far past and far future of the platform's date type; a modification
// date equal to the far past is unknown.
inline constexpr Date kDistantPast{-63114076800.0};
inline constexpr Date kDistantFuture{64092211200.0};

// One record per project folder (a folder holding a marker file, a ".git",
// a project bundle or the Assets + ProjectSettings pair), the scan's root
// included, largest first (equal sizes by ascending id), each with its
// artefacts largest first. `probes` carries per project folder id the git
// evidence, restoration evidence and recovery plans; a project without one
// has no evidence. A node list that breaks the tree rules (node i with id i,
// parents before children, parents are folders) gives no records and no
// error. Throws only what `check` throws (before every comparison of the
// sorts and every 256 nodes), unchanged, and then returns nothing. Any
// thread; several reviews may run at once.
std::vector<ProjectPurgeRecord> build(const ScanResult& scan, const DeveloperReport& report,
                                      const std::map<int64_t, ProjectPurgeProbe>& probes, Date now,
                                      const CancellationCheck& check = {});

// The records in the chosen order (size: the record order; age: oldest
// newest-modification first, undated last, ties in the record order). A
// stable sort; the argument is left alone. Never fails.
std::vector<ProjectPurgeRecord> sorted(const std::vector<ProjectPurgeRecord>& records, ProjectPurgeSort sort);
// The same order as positions into `records`, without copying them.
std::vector<size_t> sortedOrder(const std::vector<ProjectPurgeRecord>& records, ProjectPurgeSort sort);

// The selected ids that are stageable in some record, ascending. Ids that
// are in no record or carry a protection are dropped silently.
std::vector<int64_t> stageableSelection(const std::set<int64_t>& selection,
                                        const std::vector<ProjectPurgeRecord>& records);

// Sorts in place with the check called before every comparison; a throw
// leaves `values` in an unspecified order and propagates. Exposed for the
// record and artefact orders and their tests.
void sortRecords(std::vector<ProjectPurgeRecord>& records, const CancellationCheck& check);
void sortArtifacts(std::vector<ProjectPurgeArtifact>& artifacts, const CancellationCheck& check);

}  // namespace diskcore::ProjectPurgeReview
