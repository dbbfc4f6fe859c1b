// SPDX-License-Identifier: MIT
// The pieces the git tracking probes share: an artefact's path below its
// project, and the strict matching of git's index listing onto the scan.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diskcore/projects/ProjectPurgeRecord.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::gittracking {

// The artefacts' paths below the project, in artefact order: as scanned
// (for git, which keeps names as written) and as comparison keys (names in
// NFC, for matching under canonical equivalence).
struct ArtifactPaths {
    std::vector<std::string> written;
    std::vector<std::string> keys;
};

// Nothing when the project is no folder of the scan, there are no
// artefacts, or an artefact has no clean path below the project.
std::optional<ArtifactPaths> artifactPaths(const ScanResult& scan, int64_t projectID,
                                           const std::vector<int64_t>& artifactIDs);

// Whether the key path `entry` is one of `artifacts` or lies below one.
bool insideArtifacts(std::string_view entry, const std::vector<std::string>& artifacts);

// The listed paths of one project, matched one by one onto its scan nodes.
class ListingMatch {
public:
    ListingMatch(const ScanResult& scan, int64_t projectID, std::vector<std::string> artifactKeys)
        : m_scan(scan), m_project(projectID), m_artifacts(std::move(artifactKeys)) {}

    // Adds the node of one listed path below the project (its components);
    // returns the failure's reason instead when a component is empty, "."
    // or "..", a folder on the way has inconsistent children, the path is
    // absent from the scan, or it lies outside the artefacts (tested after
    // the walk).
    const char* add(const std::vector<std::string_view>& components);

    // verified: every node added, the project as the only checkout root.
    ProjectPurgeGitEvidence evidence() const { return ProjectPurgeGitEvidence::verified(m_tracked, {m_project}); }

private:
    using NameIndex = std::unordered_map<std::string, int64_t>;

    const ScanResult& m_scan;
    int64_t m_project;
    std::vector<std::string> m_artifacts;
    std::map<int64_t, NameIndex> m_indexes;
    std::set<int64_t> m_tracked;
};

}  // namespace diskcore::gittracking
