// SPDX-License-Identifier: MIT
// Which scanned items inside a project's artefacts git tracks.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::ProjectGitTrackingProbe {

inline constexpr const char* kIndexUnreadable = "Git index entries could not be fully read.";
inline constexpr const char* kInvalidPath = "Git returned an invalid path.";
inline constexpr const char* kAmbiguousScan = "Scan paths could not be uniquely matched to the index.";
inline constexpr const char* kAbsentPath = "A Git-tracked path is absent from this scan.";
inline constexpr const char* kOutsidePath = "Git returned a path outside the requested artifacts.";

// Asks git once ("rev-parse --is-inside-work-tree", then "ls-files
// --cached -z --" with the artefacts' paths as scanned, taken literally) in
// the project folder and maps every listed path onto a node of `scan`.
// unavailable: the project is no folder of the scan, an artefact has no
// clean path below it, there are no artefacts, or the folder is not in a
// work tree. failed(reason): a listing that may be cut short, a path that
// is invalid, absent, ambiguous in the scan or outside the artefacts.
// verified: every listed node, with the project as the only checkout root.
// Names compare under canonical equivalence. Throws CancelledError at the
// start, between the commands and before each listed path. Blocks while git
// runs; any thread.
ProjectPurgeGitEvidence collect(const ScanResult& scan, int64_t projectID, const std::vector<int64_t>& artifactIDs,
                                const GitRunner& run = GitCheckoutProbe::localRunner(),
                                const CancellationToken& cancel = CancellationToken());

// One project of a review and its artefacts' node ids, in order.
struct ProjectArtifacts {
    int64_t projectID = 0;
    std::vector<int64_t> artifactIDs;
};

// The evidence of collect() for every project of one review, keyed by
// project id, with at most one git per repository instead of two per
// project. A project folder where git would find no repository (no ".git"
// entry in it or in a folder above it on the same file system before a git
// directory itself; read on disk, never through git) is unavailable without
// starting git. The projects of one repository share one "ls-files --cached
// -z --" in the folder holding its ".git", with every artefact's path below
// that folder; each listed path counts for every project whose artefacts
// hold it, with collect()'s matching and failures, and a listed path that is
// invalid or in no project's artefacts fails all of that repository's
// projects. When that listing gives no complete answer (git failing, or a
// listing past the runner's cap), each of the repository's projects is
// asked again with collect(), so the answer is collect()'s. Throws
// CancelledError at the start, before each git and before each listed path.
std::map<int64_t, ProjectPurgeGitEvidence> collectAll(const ScanResult& scan,
                                                      const std::vector<ProjectArtifacts>& projects,
                                                      const GitRunner& run = GitCheckoutProbe::localRunner(),
                                                      const CancellationToken& cancel = CancellationToken());

}  // namespace diskcore::ProjectGitTrackingProbe
