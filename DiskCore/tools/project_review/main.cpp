// SPDX-License-Identifier: MIT
// project_review: the projects and git engine on one folder, as JSON.
//
//   project_review evidence|worktrees|inspect|projects DIR
//   project_review remove --yes DIR
//   project_review dependencies [--dir-limit N] DIR
//   project_review validate DIR ARTIFACT --plan TEXT
//
// Exit codes: 0 answered, 1 refused or failed (the sentence on standard
// error), 2 bad arguments.
#include <sys/stat.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <iostream>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/developer/DeveloperInsights.h"
#include "diskcore/developer/DeveloperReport.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/git/GitWorktreeManager.h"
#include "diskcore/projects/ProjectDependencyDiscovery.h"
#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/projects/ProjectProposalValidation.h"
#include "diskcore/projects/ProjectPurgeReview.h"
#include "diskcore/scan/DiskScanner.h"

using namespace diskcore;
using nlohmann::json;

namespace {

// The parsed command line.
struct Options {
    std::string command;
    std::string folder;
    std::string artifact;
    std::optional<std::string> plan;
    bool yes = false;
    int64_t directoryLimit = 150000;
};

constexpr const char* kUsage =
    "usage: project_review evidence|worktrees|inspect|remove --yes|projects|dependencies [--dir-limit N] DIR\n"
    "       project_review validate DIR ARTIFACT --plan TEXT\n";

// `path` made absolute against the working folder, then standardised.
std::string absolutePath(const std::string& path) {
    if (path.starts_with('/')) {
        return paths::standardized(path);
    }
    std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
    return paths::standardized(std::string(cwd ? cwd.get() : "/") + "/" + path);
}

std::optional<Options> parse(int argc, char** argv, cli::Values& values) {
    if (argc < 2) {
        return std::nullopt;
    }
    Options options;
    options.command = argv[1];
    std::vector<std::string> positional;
    for (int i = 2; i < argc; ++i) {
        std::string argument = argv[i];
        if (argument == "--yes") {
            options.yes = true;
        } else if (argument == "--dir-limit" && i + 1 < argc) {
            options.directoryLimit = values.whole("--dir-limit", argv[++i], 1, INT64_MAX);
        } else if (argument == "--plan" && i + 1 < argc) {
            options.plan = argv[++i];
        } else if (argument.starts_with("--")) {
            return std::nullopt;
        } else {
            positional.push_back(argument);
        }
    }
    size_t wanted = options.command == "validate" ? 2 : 1;
    if (positional.size() != wanted || (options.command == "validate" && !options.plan)) {
        return std::nullopt;
    }
    options.folder = absolutePath(values.existing("DIR", positional[0], cli::PathKind::folder));
    if (wanted == 2) {
        options.artifact = absolutePath(positional[1]);
    }
    return options;
}

template <typename T>
void put(json& object, const char* key, const std::optional<T>& value) {
    if (value) {
        object[key] = *value;
    }
}

ScanResult scanFolder(const std::string& folder) {
    ScanOptions options;
    options.root = folder;
    return DiskScanner::scan(options, CancellationToken());
}

GitWorktreeCandidate candidateFor(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw EngineError::posix(errno, path);
    }
    return {path, static_cast<int64_t>(status.st_blocks) * 512, status.st_dev, status.st_ino};
}

json identityJson(const WorktreeIdentity& identity) {
    return {{"device", identity.device}, {"inode", identity.inode}, {"mode", identity.mode}, {"size", identity.size}};
}

json reviewJson(const GitWorktreeReview& review) {
    json out = {{"path", review.candidate.path},
                {"commonDirectory", review.commonDirectory},
                {"gitDirectory", review.gitDirectory},
                {"isMainWorktree", review.isMainWorktree},
                {"head", review.head},
                {"removalBlockers", review.removalBlockers},
                {"canRemove", review.canRemove()},
                {"root", identityJson(review.evidence.root)},
                {"admin", identityJson(review.evidence.admin)}};
    put(out, "branch", review.branch);
    put(out, "changedEntries", review.changedEntries);
    put(out, "aheadOfUpstream", review.aheadOfUpstream);
    put(out, "upstream", review.upstream);
    put(out, "commitsOnlyHere", review.commitsOnlyHere);
    put(out, "lockReason", review.lockReason);
    put(out, "prunableReason", review.prunableReason);
    return out;
}

// The project review as the application runs it: without probes, then
// with git evidence for every record.
std::vector<ProjectPurgeRecord> reviewProjects(const ScanResult& scan) {
    DeveloperReport report = DeveloperReport::build(scan, DeveloperInsights::analyze(scan));
    auto first = ProjectPurgeReview::build(scan, report, {}, Date::now());
    std::vector<ProjectGitTrackingProbe::ProjectArtifacts> projects;
    for (const ProjectPurgeRecord& record : first) {
        projects.push_back({record.id(), record.project.findingIDs});
    }
    std::map<int64_t, ProjectPurgeProbe> probes;
    for (auto& [project, git] : ProjectGitTrackingProbe::collectAll(scan, projects)) {
        probes[project].git = std::move(git);
    }
    return ProjectPurgeReview::build(scan, report, probes, Date::now());
}

json recordsJson(const ScanResult& scan, const std::vector<ProjectPurgeRecord>& records) {
    json out = json::array();
    for (const ProjectPurgeRecord& record : records) {
        json artifacts = json::array();
        for (const ProjectPurgeArtifact& artifact : record.artifacts) {
            json protections = json::array();
            for (ProjectPurgeProtection protection : artifact.protections) {
                protections.push_back(std::string(message(protection)));
            }
            artifacts.push_back({{"path", scan.path(artifact.id())},
                                 {"category", std::string(rawValue(artifact.finding.category))},
                                 {"allocatedBytes", artifact.allocatedBytes()},
                                 {"protections", protections}});
        }
        json protections = json::array();
        for (ProjectPurgeProtection protection : record.protections) {
            protections.push_back(std::string(message(protection)));
        }
        out.push_back({{"path", scan.path(record.id())},
                       {"signatures", record.signatures},
                       {"candidateBytes", record.candidateBytes()},
                       {"protections", protections},
                       {"artifacts", artifacts}});
    }
    return out;
}

int64_t nodeAt(const ScanResult& scan, const std::string& path) {
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        if (scan.path(static_cast<int64_t>(i)) == path) {
            return static_cast<int64_t>(i);
        }
    }
    throw EngineError("project_review", 1, "The artifact is not inside the scanned folder.");
}

json run(const Options& options) {
    const std::string& folder = options.folder;
    if (options.command == "evidence") {
        GitCheckoutEvidence evidence = GitCheckoutProbe::collect(folder);
        json out = json::object();
        put(out, "changedEntries", evidence.changedEntries);
        put(out, "unpushedCommits", evidence.unpushedCommits);
        put(out, "stashes", evidence.stashes);
        return out;
    }
    if (options.command == "worktrees") {
        json out = json::array();
        for (const auto& candidate : GitWorktreeManager::discover(scanFolder(folder), CancellationToken())) {
            out.push_back({{"path", candidate.path}, {"allocatedBytes", candidate.allocatedBytes}});
        }
        return out;
    }
    if (options.command == "inspect") {
        return reviewJson(GitWorktreeManager().inspect(candidateFor(folder), {}, CancellationToken()));
    }
    if (options.command == "remove") {
        if (!options.yes) {
            throw EngineError("project_review", 1, "Removing a worktree needs --yes.");
        }
        GitWorktreeManager manager;
        auto review = manager.inspect(candidateFor(folder), {}, CancellationToken());
        manager.remove(review, {}, CancellationToken());
        return {{"removed", folder}};
    }
    if (options.command == "projects") {
        ScanResult scan = scanFolder(folder);
        return recordsJson(scan, reviewProjects(scan));
    }
    if (options.command == "dependencies") {
        auto result = ProjectDependencyDiscovery::discover(folder, {}, {}, options.directoryLimit, 45.0, {},
                                                           CancellationToken());
        return {{"paths", result.paths},
                {"directoriesVisited", result.directoriesVisited},
                {"skippedDirectories", result.skippedDirectories},
                {"complete", result.complete}};
    }
    if (options.command == "validate") {
        ScanResult scan = scanFolder(folder);
        int64_t artifact = nodeAt(scan, options.artifact);
        std::optional<int64_t> owner;
        for (const ProjectPurgeRecord& record : reviewProjects(scan)) {
            for (const ProjectPurgeArtifact& candidate : record.artifacts) {
                if (candidate.id() == artifact) {
                    owner = record.id();
                }
            }
        }
        if (!owner) {
            throw EngineError("project_review", 1, "The folder is no artifact of a project in this scan.");
        }
        ProjectProposalValidation::validate(scan, {{artifact, *owner}}, {{artifact, *options.plan}}, {},
                                            CancellationToken());
        return {{"valid", true}, {"artifact", options.artifact}, {"project", scan.path(*owner)}};
    }
    throw std::invalid_argument("unknown command");
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "--yes --dir-limit= --plan=")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    auto options = parse(argc, argv, values);
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (!options) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    try {
        std::cout << run(*options).dump(2) << "\n";
        return 0;
    } catch (const std::invalid_argument&) {
        std::fputs(kUsage, stderr);
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "project_review: %s\n", error.what());
        return 1;
    }
}
