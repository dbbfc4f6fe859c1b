// SPDX-License-Identifier: MIT
// The project purge records: one project folder of a scan, its removable
// artefacts, the protections that keep them, and the evidence callers hand
// in. Plain values referring to the scan only by node id; meaningful only
// with the scan they were built from; never persisted.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/Date.h"

namespace diskcore {

// Why a workspace or an artefact may not be staged. The first four are set
// on a record (workspace), the others on single artefacts.
enum class ProjectPurgeProtection : uint8_t {
    incompleteScan,
    unknownModification,
    recentModification,
    unverifiedGit,
    unprovenRebuildability,
    deploymentKeypair,
    nestedCheckout,
    trackedFile,
    symlink,
    workspaceRoot,
};

inline constexpr std::array<ProjectPurgeProtection, 10> allProjectPurgeProtections = {
    ProjectPurgeProtection::incompleteScan,         ProjectPurgeProtection::unknownModification,
    ProjectPurgeProtection::recentModification,     ProjectPurgeProtection::unverifiedGit,
    ProjectPurgeProtection::unprovenRebuildability, ProjectPurgeProtection::deploymentKeypair,
    ProjectPurgeProtection::nestedCheckout,         ProjectPurgeProtection::trackedFile,
    ProjectPurgeProtection::symlink,                ProjectPurgeProtection::workspaceRoot};

// The message the pages show, which is also the protection's raw value.
std::string_view message(ProjectPurgeProtection protection);
// The protection whose message is exactly `raw`, or none.
std::optional<ProjectPurgeProtection> projectPurgeProtection(std::string_view raw);

// What git said about one project.
struct ProjectPurgeGitEvidence {
    enum class Kind : uint8_t { verified, failed, unavailable };
    Kind kind = Kind::unavailable;
    // verified: tracked node ids inside the artefacts, and the checkout roots
    // (the project folder's own id).
    std::set<int64_t> trackedNodeIDs;
    std::set<int64_t> checkoutRootIDs;
    // failed: why.
    std::string reason;

    static ProjectPurgeGitEvidence verified(std::set<int64_t> tracked, std::set<int64_t> checkoutRoots) {
        return {Kind::verified, std::move(tracked), std::move(checkoutRoots), {}};
    }
    static ProjectPurgeGitEvidence failed(std::string reason) { return {Kind::failed, {}, {}, std::move(reason)}; }
    static ProjectPurgeGitEvidence unavailable() { return {}; }
    bool isVerified() const { return kind == Kind::verified; }
    friend bool operator==(const ProjectPurgeGitEvidence&, const ProjectPurgeGitEvidence&) = default;
};

// The evidence about one project that the review's caller gathered. Texts
// are kept as given; the review trims them.
struct ProjectPurgeProbe {
    ProjectPurgeGitEvidence git;
    std::map<int64_t, std::string> rebuildability;  // artefact id to restoration evidence
    std::map<int64_t, std::string> recoveryPlans;   // artefact id to the owner's plan
    friend bool operator==(const ProjectPurgeProbe&, const ProjectPurgeProbe&) = default;
};

// One removable folder of a project.
struct ProjectPurgeArtifact {
    DeveloperFinding finding;  // projectID is the owning record's id
    std::optional<std::string> rebuildabilityEvidence;
    std::optional<std::string> userReviewedRecoveryPlan;
    std::vector<ProjectPurgeProtection> protections;

    int64_t id() const { return finding.id; }
    int64_t allocatedBytes() const { return finding.allocatedBytes; }
    bool canStage() const { return protections.empty(); }
    friend bool operator==(const ProjectPurgeArtifact&, const ProjectPurgeArtifact&) = default;
};

// One project folder with its artefacts. Every artefact's protections begin
// with the record's own; `project.allocatedBytes` is the artefacts' total.
struct ProjectPurgeRecord {
    DeveloperProject project;
    std::vector<std::string> signatures;  // ascending by code point
    std::optional<Date> newestModified;
    std::vector<ProjectPurgeProtection> protections;
    std::vector<ProjectPurgeArtifact> artifacts;

    int64_t id() const { return project.id; }
    int64_t candidateBytes() const { return project.allocatedBytes; }
    std::set<int64_t> stageableArtifactIDs() const;
    friend bool operator==(const ProjectPurgeRecord&, const ProjectPurgeRecord&) = default;
};

// The owner's choice of order on the Projects page.
enum class ProjectPurgeSort : uint8_t { size, age };
inline constexpr std::array<ProjectPurgeSort, 2> allProjectPurgeSorts = {ProjectPurgeSort::size,
                                                                        ProjectPurgeSort::age};
// "Largest first" or "Oldest modified first".
std::string_view label(ProjectPurgeSort sort);
std::optional<ProjectPurgeSort> projectPurgeSort(std::string_view label);

}  // namespace diskcore
