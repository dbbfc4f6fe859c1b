// SPDX-License-Identifier: MIT
#include "diskcore/projects/ProjectPurgeReview.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "diskcore/foundation/Saturating.h"
#include "git/GitText.h"
#include "projects/NameCase.h"

namespace diskcore::ProjectPurgeReview {

namespace {

// Builds one purge record for each folder that looks like a project, listing its artefacts and the
// reasons that block their removal. The scan is first checked to be a well-formed tree with
// parents before children, which the later single passes rely on. Findings are then marked,
// project signatures are gathered outside them, and dates and warning flags are merged from the
// leaves up into per-node tables. With those tables complete, each artefact is given to the
// nearest project above it, and RecordMaker combines tables, findings and optional probes into
// records. Missing evidence adds a protection instead of being passed over.
constexpr uint8_t kKeypairFlag = 1;
constexpr uint8_t kGitMetadataFlag = 2;
constexpr uint8_t kSymlinkFlag = 4;
constexpr int64_t kNone = -1;

// Compared with lowered names, so each entry has to be written in lower case or it will never
// match. The match is on the whole name.
const std::unordered_set<std::string_view>& fileMarkers() {
    static const std::unordered_set<std::string_view> markers = {
        "package.json",    "cargo.toml",          "pyproject.toml", "go.mod",         "package.swift",
        "pom.xml",         "build.gradle",        "build.gradle.kts", "settings.gradle", "settings.gradle.kts",
        "composer.json",   "gemfile",             "podfile",        "pubspec.yaml",   "build.zig",
        "build.zig.zon",   "requirements.txt",    "setup.py",       "setup.cfg",      "pipfile",
        "cmakelists.txt",  "meson.build",         "mix.exs",        "dune-project",   "stack.yaml",
        "cabal.project",   "project.clj",         "deps.edn"};
    return markers;
}

// These endings are tested on nodes that are not directories, the next list on directories, since
// Xcode projects and workspaces are folders on disk. Both must stay in lower case.
constexpr std::array<std::string_view, 5> kProjectFileEndings = {".uproject", ".tf", ".csproj", ".fsproj", ".sln"};
constexpr std::array<std::string_view, 2> kProjectFolderEndings = {".xcodeproj", ".xcworkspace"};
constexpr std::string_view kPairedSignature = "Assets + ProjectSettings";

// Narrower than the test in build that marks finding roots: other categories except temporary also
// hide their contents from the signature search, but just these four become artefacts.
bool isArtifactCategory(DeveloperCategory category) {
    return category == DeveloperCategory::nodeModules || category == DeveloperCategory::installedModules ||
           category == DeveloperCategory::pythonEnvironments || category == DeveloperCategory::buildOutputs;
}

bool endsWithAny(std::string_view name, const auto& endings) {
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view ending) { return name.ends_with(ending); });
}

bool isGitMetadataName(std::string_view lower) {
    return lower == ".git" || lower == ".worktrees" || lower == "worktrees";
}

// Expects a lowered name and looks at nothing but the name. app-keypair.json, id_rsa and
// server.pem match, while id_rsa.pub does not, because the listed key names must match in full.
bool isKeypairName(std::string_view lower) {
    static constexpr std::array<std::string_view, 6> kNames = {"id_rsa",     "id_dsa",     "id_ecdsa",
                                                               "id_ed25519", "deploy_key", "deployment_key"};
    static constexpr std::array<std::string_view, 4> kEndings = {".pem", ".key", ".p12", ".pfx"};
    return lower.find("keypair") != std::string_view::npos ||
           std::find(kNames.begin(), kNames.end(), lower) != kNames.end() || endsWithAny(lower, kEndings);
}

// Distant past stands for a missing date here, and non-finite values are treated alike, so neither
// can pass for a very old workspace.
bool isUnknownDate(Date date) {
    return date == kDistantPast || !std::isfinite(date.unixSeconds());
}

std::string trimmedText(const std::string& text) { return std::string(gittext::trimmed(text)); }

// Reads nodes[0] at once, so the caller must have ruled out an empty scan.
bool isSaneTree(const ScanResult& scan, const CancellationCheck& check) {
    const auto& nodes = scan.nodes;
    if (nodes[0].id != 0 || nodes[0].hasParent()) {
        return false;
    }
    for (size_t i = 1; i < nodes.size(); ++i) {
        if (i % 256 == 0) {
            poll(check);
        }
        const DiskNode& node = nodes[i];
        int64_t parent = node.parentId;
        // An id equal to its index and a parent with a smaller index let a forward pass see
        // parents first and a backward pass see children first. They also rule out cycles.
        if (node.id != static_cast<int64_t>(i) || !node.hasParent() || parent < 0 ||
            parent >= static_cast<int64_t>(i) || !nodes[static_cast<size_t>(parent)].isDirectory) {
            return false;
        }
    }
    return true;
}

// The per-node tables of one review.
struct Tables {
    // 1 for the node of each finding that is not temporary. It must be filled before
    // findSignatures runs.
    std::vector<uint8_t> findingRoot;
    // 1 for a finding root and for everything below it.
    std::vector<uint8_t> insideFinding;
    // Keyed by folder id: a folder is a project exactly when it has an entry here.
    std::map<int64_t, std::set<std::string>> signatures;
    // The closest folder with a signature, the node itself included, or kNone.
    std::vector<int64_t> nearestProject;
    // Covers the whole subtree after the backward pass: one undated node or symbolic link marks
    // all folders above it.
    std::vector<uint8_t> unknownDate;
    std::vector<double> newest;  // NaN when none
    // One bit per kind of warning, so that a subtree's flags can be merged with a plain OR.
    std::vector<uint8_t> flags;
};

// Fills flags, insideFinding and signatures in one forward pass. A parent's insideFinding value is
// already final when its children are reached.
void findSignatures(const ScanResult& scan, Tables& t, const CancellationCheck& check) {
    const auto& nodes = scan.nodes;
    std::map<int64_t, uint8_t> paired;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i % 256 == 0) {
            poll(check);
        }
        const DiskNode& node = nodes[i];
        std::string lower = lowerName(node.name);
        t.flags[i] = static_cast<uint8_t>((isKeypairName(lower) ? kKeypairFlag : 0) |
                                          (isGitMetadataName(lower) ? kGitMetadataFlag : 0) |
                                          (node.isSymlink ? kSymlinkFlag : 0));
        if (!node.hasParent()) {
            t.insideFinding[i] = t.findingRoot[i];
            continue;
        }
        auto parent = static_cast<size_t>(node.parentId);
        t.insideFinding[i] = t.insideFinding[parent] || t.findingRoot[i];
        // Files inside a finding say nothing about the user's own projects: a package.json below
        // node_modules must not turn that package into a project. Symbolic links are left out as
        // well.
        if (node.isSymlink || t.insideFinding[parent]) {
            continue;
        }
        // Tested before the check on the node itself, so .git marks its parent even when .git is a
        // finding. It may be a file or a folder.
        if (lower == ".git") {
            t.signatures[node.parentId].insert(".git");
            continue;
        }
        if (t.insideFinding[i]) {
            continue;
        }
        if (node.isDirectory) {
            if (lower == "assets") {
                // One bit for each half of the pair. Either folder alone is not a signature; 1 and
                // 2 together give 3, which is tested after the pass, since the siblings can come
                // in either order.
                paired[node.parentId] |= 1;
            } else if (lower == "projectsettings") {
                paired[node.parentId] |= 2;
            }
            if (endsWithAny(lower, kProjectFolderEndings)) {
                t.signatures[node.parentId].insert(lower);
            }
        } else if (fileMarkers().count(lower) || endsWithAny(lower, kProjectFileEndings)) {
            t.signatures[node.parentId].insert(lower);
        }
    }
    for (const auto& [folder, bits] : paired) {
        poll(check);
        if (bits == 3) {
            t.signatures[folder].insert(std::string(kPairedSignature));
        }
    }
}

// Works in two directions: the forward pass hands the nearest project down from parent to child,
// and the backward pass folds dates and flags from child to parent. It needs the signatures to be
// complete.
void summariseSubtrees(const ScanResult& scan, Tables& t, const CancellationCheck& check) {
    const auto& nodes = scan.nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (i % 256 == 0) {
            poll(check);
        }
        const DiskNode& node = nodes[i];
        bool hasSignature = t.signatures.count(static_cast<int64_t>(i)) != 0;
        t.nearestProject[i] = hasSignature     ? static_cast<int64_t>(i)
                              : node.hasParent() ? t.nearestProject[static_cast<size_t>(node.parentId)]
                                                 : kNone;
        bool unknown = isUnknownDate(node.modified);
        t.unknownDate[i] = unknown || node.isSymlink;
        // An undated node contributes no time, but dated nodes beside it still do, so a folder can
        // have a newest time and be marked as unknown.
        t.newest[i] = unknown ? NAN : node.modified.secondsSinceReferenceDate;
    }
    // Going from the last index down means that a node has received all its descendants before it
    // is added to its own parent. Node 0 has no parent and is left out.
    for (size_t i = nodes.size() - 1; i >= 1; --i) {
        if (i % 256 == 0) {
            poll(check);
        }
        auto parent = static_cast<size_t>(nodes[i].parentId);
        if (!std::isnan(t.newest[i])) {
            // Comparisons with NaN are false, so std::max would keep a NaN parent for good.
            // Starting from distant past avoids that: NaN with children 100 and 250 ends at 250.
            double own = std::isnan(t.newest[parent]) ? kDistantPast.secondsSinceReferenceDate : t.newest[parent];
            t.newest[parent] = std::max(own, t.newest[i]);
        }
        t.unknownDate[parent] |= t.unknownDate[i];
        t.flags[parent] |= t.flags[i];
    }
}

// Turns the finished tables into records. It keeps references to the scan, tables, probes and
// check, so these must outlive it, and the tables must not be changed while it is in use.
class RecordMaker {
public:
    RecordMaker(const ScanResult& scan, const Tables& tables, const std::map<int64_t, ProjectPurgeProbe>& probes,
                Date now, bool incomplete, const CancellationCheck& check)
        : m_scan(scan), m_t(tables), m_probes(probes), m_now(now), m_incomplete(incomplete), m_check(check) {}

    // Builds the record of one project. Blocks that concern the whole workspace are collected
    // first, because each artefact starts with a copy of them.
    ProjectPurgeRecord make(int64_t folder, const std::vector<const DeveloperFinding*>& findings) {
        auto index = static_cast<size_t>(folder);
        const ProjectPurgeProbe* probe = nullptr;
        if (auto found = m_probes.find(folder); found != m_probes.end()) {
            probe = &found->second;
        }
        std::optional<Date> newest;
        if (!std::isnan(m_t.newest[index])) {
            newest = Date{m_t.newest[index]};
        }
        std::vector<ProjectPurgeProtection> workspace;
        if (m_incomplete) {
            workspace.push_back(ProjectPurgeProtection::incompleteScan);
        }
        if (m_t.unknownDate[index] || !newest) {
            workspace.push_back(ProjectPurgeProtection::unknownModification);
        }
        // A modification time in the future gives a negative age and therefore counts as recent.
        // An age of exactly kMinimumModifiedAge is no longer blocked.
        if (newest && m_now.secondsSince(*newest) < kMinimumModifiedAge) {
            workspace.push_back(ProjectPurgeProtection::recentModification);
        }
        std::set<int64_t> tracked;
        std::set<int64_t> checkoutRoots;
        // Git evidence is taken whole or not at all: a single id outside this project discards
        // both sets and leaves the workspace unverified, as does having no probe.
        if (probe && probe->git.isVerified() && allBelong(probe->git.trackedNodeIDs, folder) &&
            allBelong(probe->git.checkoutRootIDs, folder)) {
            tracked = probe->git.trackedNodeIDs;
            checkoutRoots = probe->git.checkoutRootIDs;
        } else {
            workspace.push_back(ProjectPurgeProtection::unverifiedGit);
        }
        std::map<int64_t, std::set<ProjectPurgeProtection>> gitFlags;
        // Both sets are spread to the enclosing findings before any artefact is made, because
        // artifact reads the result by finding id.
        for (int64_t id : tracked) {
            addGitFlag(ProjectPurgeProtection::trackedFile, id, gitFlags);
        }
        for (int64_t id : checkoutRoots) {
            addGitFlag(ProjectPurgeProtection::nestedCheckout, id, gitFlags);
        }

        ProjectPurgeRecord record;
        for (const DeveloperFinding* finding : findings) {
            poll(m_check);
            record.artifacts.push_back(artifact(*finding, folder, workspace, probe, checkoutRoots, gitFlags));
        }
        // Sorting comes before the summary loop so that findingIDs has the same order as the
        // artefacts.
        sortArtifacts(record.artifacts, m_check);
        record.project.id = folder;
        record.project.name = std::string(m_scan.nodes[index].name);
        for (const ProjectPurgeArtifact& artifact : record.artifacts) {
            poll(m_check);
            // The sums saturate, so very large sizes stop at the limit instead of wrapping round.
            saturatingAddInPlace(record.project.allocatedBytes, artifact.allocatedBytes());
            saturatingAddInPlace(record.project.categoryBytes[artifact.finding.category], artifact.allocatedBytes());
            record.project.findingIDs.push_back(artifact.id());
        }
        // at throws for a folder without signatures, so make may be called only with keys of that
        // map, as build does.
        const auto& signatures = m_t.signatures.at(folder);
        record.signatures.assign(signatures.begin(), signatures.end());
        // The date is withheld when any part of the subtree is undated, although the same time was
        // still used above to detect recent changes.
        record.newestModified = m_t.unknownDate[index] ? std::nullopt : newest;
        record.protections = std::move(workspace);
        return record;
    }

private:
    // Follows parents from the node until the folder is met; the folder belongs to itself. Ids
    // outside the scan do not belong, and the step limit bounds the climb by the number of nodes.
    bool belongs(int64_t node, int64_t folder) const {
        auto count = static_cast<int64_t>(m_scan.nodes.size());
        if (count == 0 || node < 0 || node >= count) {
            return false;
        }
        int64_t current = node;
        for (int64_t step = 1; step <= count; ++step) {
            if ((step - 1) % 256 == 0) {
                poll(m_check);
            }
            if (current == folder) {
                return true;
            }
            const DiskNode& at = m_scan.nodes[static_cast<size_t>(current)];
            if (!at.hasParent()) {
                return false;
            }
            current = at.parentId;
        }
        return false;
    }

    bool allBelong(const std::set<int64_t>& ids, int64_t folder) const {
        return std::all_of(ids.begin(), ids.end(), [&](int64_t id) { return belongs(id, folder); });
    }

    // Marks each finding root from the node upwards, the node included, so nested findings are all
    // blocked by one tracked file. The range and step limits end the walk whatever parentId the
    // root holds.
    void addGitFlag(ProjectPurgeProtection protection, int64_t node,
                    std::map<int64_t, std::set<ProjectPurgeProtection>>& flags) const {
        auto count = static_cast<int64_t>(m_scan.nodes.size());
        int64_t current = node;
        for (int64_t step = 0; step < count && current >= 0 && current < count; ++step) {
            if (step % 256 == 0) {
                poll(m_check);
            }
            if (m_t.findingRoot[static_cast<size_t>(current)]) {
                flags[current].insert(protection);
            }
            current = m_scan.nodes[static_cast<size_t>(current)].parentId;
        }
    }

    // Collects the blocks in a fixed order: workspace, missing rebuild evidence, root checks, then
    // those found in the subtree. Nothing stops at the first block, so all the reasons are
    // reported.
    ProjectPurgeArtifact artifact(const DeveloperFinding& finding, int64_t folder,
                                  const std::vector<ProjectPurgeProtection>& workspace, const ProjectPurgeProbe* probe,
                                  const std::set<int64_t>& checkoutRoots,
                                  const std::map<int64_t, std::set<ProjectPurgeProtection>>& gitFlags) const {
        ProjectPurgeArtifact artifact;
        artifact.finding = finding;
        artifact.finding.projectID = folder;
        artifact.protections = workspace;
        if (probe) {
            if (auto evidence = probe->rebuildability.find(finding.id); evidence != probe->rebuildability.end()) {
                artifact.rebuildabilityEvidence = trimmedText(evidence->second);
            }
            if (auto plan = probe->recoveryPlans.find(finding.id); plan != probe->recoveryPlans.end()) {
                // A plan of nothing but blanks is not stored, and therefore cannot stand in for
                // rebuild evidence.
                std::string text = trimmedText(plan->second);
                if (!text.empty()) {
                    artifact.userReviewedRecoveryPlan = std::move(text);
                }
            }
        }
        // Trimmed evidence may be present yet empty, so presence alone does not count. Either real
        // evidence or a plan is enough to avoid the block.
        bool evidenced = artifact.rebuildabilityEvidence && !artifact.rebuildabilityEvidence->empty();
        if (!evidenced && !artifact.userReviewedRecoveryPlan) {
            artifact.protections.push_back(ProjectPurgeProtection::unprovenRebuildability);
        }
        const DiskNode& root = m_scan.nodes[static_cast<size_t>(finding.id)];
        if (lowerName(root.name) == ".git" || !root.isDirectory || checkoutRoots.count(finding.id)) {
            artifact.protections.push_back(ProjectPurgeProtection::workspaceRoot);
        }
        // A set, because a nested checkout can be reported both by name and by Git, and it should
        // be listed once.
        std::set<ProjectPurgeProtection> found;
        uint8_t bits = m_t.flags[static_cast<size_t>(finding.id)];
        if (bits & kKeypairFlag) {
            found.insert(ProjectPurgeProtection::deploymentKeypair);
        }
        if (bits & kGitMetadataFlag) {
            found.insert(ProjectPurgeProtection::nestedCheckout);
        }
        if (bits & kSymlinkFlag) {
            found.insert(ProjectPurgeProtection::symlink);
        }
        if (auto flagged = gitFlags.find(finding.id); flagged != gitFlags.end()) {
            found.insert(flagged->second.begin(), flagged->second.end());
        }
        artifact.protections.insert(artifact.protections.end(), found.begin(), found.end());
        return artifact;
    }

    const ScanResult& m_scan;
    const Tables& m_t;
    const std::map<int64_t, ProjectPurgeProbe>& m_probes;
    Date m_now;
    bool m_incomplete;
    const CancellationCheck& m_check;
};

}  // namespace

// Returns no records for an empty or malformed scan. The steps depend on one another: finding
// marks feed the signatures, these feed the subtree tables, and the records read all of them.
std::vector<ProjectPurgeRecord> build(const ScanResult& scan, const DeveloperReport& report,
                                      const std::map<int64_t, ProjectPurgeProbe>& probes, Date now,
                                      const CancellationCheck& check) {
    poll(check);
    const size_t count = scan.nodes.size();
    if (count == 0) {
        return {};
    }
    poll(check);
    if (!isSaneTree(scan, check)) {
        return {};
    }
    Tables t;
    t.findingRoot.assign(count, 0);
    for (size_t i = 0; i < report.findings.size(); ++i) {
        if (i % 256 == 0) {
            poll(check);
        }
        const DeveloperFinding& finding = report.findings[i];
        // Temporary findings are not marked, so projects inside them can still be recognised. Ids
        // outside the scan are ignored, as they cannot be used as an index.
        if (finding.category != DeveloperCategory::temporary && finding.id >= 0 &&
            finding.id < static_cast<int64_t>(count)) {
            t.findingRoot[static_cast<size_t>(finding.id)] = 1;
        }
    }
    t.insideFinding.assign(count, 0);
    t.flags.assign(count, 0);
    findSignatures(scan, t, check);
    t.nearestProject.assign(count, kNone);
    t.unknownDate.assign(count, 0);
    t.newest.assign(count, NAN);
    summariseSubtrees(scan, t, check);

    // The pointers refer to elements of report.findings, which stays unchanged for the duration of
    // this call.
    std::map<int64_t, std::vector<const DeveloperFinding*>> artifactsByProject;
    for (size_t i = 0; i < report.findings.size(); ++i) {
        if (i % 256 == 0) {
            poll(check);
        }
        const DeveloperFinding& finding = report.findings[i];
        if (!isArtifactCategory(finding.category) || finding.id < 0 || finding.id >= static_cast<int64_t>(count)) {
            continue;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(finding.id)];
        if (!node.hasParent()) {
            continue;
        }
        // The search starts at the parent, so an artefact goes to one project above it: with
        // projects at /w and /w/app, /w/app/node_modules belongs to /w/app. Without any project
        // above, it is dropped.
        int64_t project = t.nearestProject[static_cast<size_t>(node.parentId)];
        if (project != kNone) {
            artifactsByProject[project].push_back(&finding);
        }
    }
    // Any one sign of a partial scan is enough, and it blocks the artefacts of every project,
    // since the scan does not say here which folder was affected.
    bool incomplete = scan.skipped > 0 || !scan.errors.empty() ||
                      (scan.incompleteEvidence && !scan.incompleteEvidence->empty()) ||
                      scan.incompleteEvidenceTruncated.value_or(false);

    RecordMaker maker(scan, t, probes, now, incomplete, check);
    std::vector<ProjectPurgeRecord> records;
    // Projects without artefacts still get a record. The shared empty list gives make something to
    // refer to without adding entries to the map.
    static const std::vector<const DeveloperFinding*> kNoFindings;
    for (const auto& [folder, signatures] : t.signatures) {
        poll(check);
        auto found = artifactsByProject.find(folder);
        records.push_back(maker.make(folder, found == artifactsByProject.end() ? kNoFindings : found->second));
    }
    sortRecords(records, check);
    poll(check);
    return records;
}

}  // namespace diskcore::ProjectPurgeReview
