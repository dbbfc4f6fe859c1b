// SPDX-License-Identifier: MIT
#include "diskcore/projects/ProjectProposalValidation.h"

#include <set>

#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/projects/ProjectPurgeReview.h"
#include "diskcore/scan/DiskScanner.h"
#include "git/GitText.h"

namespace diskcore::ProjectProposalValidation {

namespace {

// Confirms that a proposal still holds by scanning each owning project again and rebuilding its
// purge review from the fresh data. Artefacts are carried over by path, because node ids of the
// old scan mean nothing in the new one, where the project itself is node 0. The review is built
// twice: once to learn the current artefacts, then again with Git evidence for them and the
// recovery plans attached. The proposal passes when every proposed artefact can still be staged. A
// mismatch found on the way ends in the same error, thrown here, and success is a plain return.
[[noreturn]] void changed() { throw EngineError(kDomain, 1, kChangedMessage); }

// Ids are signed and come from maps supplied by the caller, so this test has to precede the cast
// to size_t and the indexing.
bool isNode(const ScanResult& scan, int64_t id) { return id >= 0 && id < static_cast<int64_t>(scan.nodes.size()); }

// The rescan node at `components` below node 0, or a changed error.
int64_t walk(const ScanResult& rescan, const std::vector<std::string_view>& components,
             const CancellationToken& cancel) {
    // Each component must equal a child's name exactly, with no case folding. For web,
    // node_modules the walk goes from node 0 to its child web and then to that folder's child
    // node_modules.
    int64_t current = 0;
    for (std::string_view component : components) {
        cancel.throwIfCancelled();
        ChildIds children = rescan.children(current);
        if (children.empty()) {
            changed();
        }
        auto match = std::find_if(children.begin(), children.end(), [&](int64_t child) {
            return isNode(rescan, child) && rescan.nodes[static_cast<size_t>(child)].name == component;
        });
        if (match == children.end()) {
            changed();
        }
        current = *match;
    }
    return current;
}

void checkProject(const ScanResult& scan, const ScanResult& rescan, int64_t projectID,
                  const std::map<int64_t, int64_t>& owners, const std::map<int64_t, std::string>& plans,
                  const std::string& projectPath, const GitRunner& runGit, const CancellationToken& cancel) {
    CancellationCheck check = cancellationCheck(cancel);
    auto groups = DeveloperInsights::analyze(rescan, Date::now(), check);
    DeveloperReport report = DeveloperReport::build(rescan, groups, check);
    // Built without probes, so the records here carry no Git evidence. This pass serves to find
    // the project's record and its artefact list.
    auto first = ProjectPurgeReview::build(rescan, report, {}, Date::now(), check);
    auto record = std::find_if(first.begin(), first.end(), [](const ProjectPurgeRecord& r) { return r.id() == 0; });
    if (record == first.end()) {
        changed();
    }
    std::set<int64_t> expected;
    std::map<int64_t, std::string> carried;
    for (const auto& [artifactID, owner] : owners) {
        if (owner != projectID) {
            continue;
        }
        if (!isNode(scan, artifactID)) {
            changed();
        }
        // A missing or empty plan fails the proposal, since the plan is the only rebuild evidence
        // handed to the second review.
        auto plan = plans.find(artifactID);
        if (plan == plans.end() || plan->second.empty()) {
            changed();
        }
        std::string artifactPath = scan.path(artifactID);
        // The added slash stops /w/app from accepting /w/app2/build. It also fixes the cut below:
        // with /w/app, the path /w/app/web/node_modules loses 7 characters and leaves
        // web/node_modules.
        if (!artifactPath.starts_with(projectPath + "/")) {
            changed();
        }
        auto components = gittext::pieces(std::string_view(artifactPath).substr(projectPath.size() + 1), '/', false);
        int64_t node = walk(rescan, components, cancel);
        // The path still existing is not enough: the fresh review must also class that node as an
        // artefact of this project.
        bool isArtifact = std::any_of(record->artifacts.begin(), record->artifacts.end(),
                                      [&](const ProjectPurgeArtifact& a) { return a.id() == node; });
        if (!isArtifact) {
            changed();
        }
        expected.insert(node);
        // The plan is stored under the new node id, because the second review looks plans up by
        // the ids of the rescan.
        carried[node] = plan->second;
    }
    // Git is asked about all artefacts of the record, not just the proposed ones, as the review
    // takes one set of evidence for the whole project.
    std::vector<int64_t> artifactIDs;
    for (const ProjectPurgeArtifact& artifact : record->artifacts) {
        artifactIDs.push_back(artifact.id());
    }
    ProjectPurgeProbe probe;
    probe.git = ProjectGitTrackingProbe::collect(rescan, 0, artifactIDs, runGit, cancel);
    probe.recoveryPlans = std::move(carried);
    auto final = ProjectPurgeReview::build(rescan, report, {{0, probe}}, Date::now(), check);
    auto selection = ProjectPurgeReview::stageableSelection(expected, final);
    // The selection holds just those expected ids that can be staged, so a blocked one shows up as
    // a difference: expected 4 and 9 with only 4 stageable is rejected.
    if (std::set<int64_t>(selection.begin(), selection.end()) != expected) {
        changed();
    }
}

}  // namespace

// The scan is a replaceable function so that validate does not depend on DiskScanner directly;
// this one scans the given folder as root and passes on the exclusions and the cancellation token.
ScanWorkspace defaultScanWorkspace() {
    return [](const std::string& folder, const std::vector<std::string>& excluded, const CancellationToken& cancel) {
        ScanOptions options;
        options.root = folder;
        options.backend = ScanBackend::Parallel;
        options.parallelism = 0;
        options.excludedFolders = excluded;
        return DiskScanner::scan(options, cancel);
    };
}

void validate(const ScanResult& scan, const std::map<int64_t, int64_t>& artifactOwners,
              const std::map<int64_t, std::string>& recoveryPlans, const std::vector<std::string>& excludedFolders,
              const CancellationToken& cancel, const ScanWorkspace& scanWorkspace, const GitRunner& runGit) {
    // Several artefacts can share an owner, and the set makes each project be scanned once. With
    // no owners at all nothing is scanned and validation succeeds.
    std::set<int64_t> projects;
    for (const auto& [artifact, project] : artifactOwners) {
        projects.insert(project);
    }
    for (int64_t projectID : projects) {
        cancel.throwIfCancelled();
        if (!isNode(scan, projectID)) {
            changed();
        }
        std::string projectPath = scan.path(projectID);
        ScanResult rescan = scanWorkspace(projectPath, excludedFolders, cancel);
        // Later steps treat node 0 as the project, so a rescan without nodes has to stop here.
        if (rescan.nodes.empty()) {
            changed();
        }
        checkProject(scan, rescan, projectID, artifactOwners, recoveryPlans, projectPath, runGit, cancel);
    }
}

}  // namespace diskcore::ProjectProposalValidation
