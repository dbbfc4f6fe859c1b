// SPDX-License-Identifier: MIT
#include "diskcore/projects/ProjectGitTrackingProbe.h"

#include <map>
#include <unordered_map>

#include "git/GitText.h"
#include "diskcore/scan/NameOrder.h"

namespace diskcore::ProjectGitTrackingProbe {

namespace {

// The artefact's path below the project ("a/b"), or nothing.
std::optional<std::string> relativePath(const ScanResult& scan, int64_t project, int64_t artifact) {
    auto count = static_cast<int64_t>(scan.nodes.size());
    if (artifact == project || artifact < 0 || artifact >= count) {
        return std::nullopt;
    }
    std::vector<std::string_view> names;
    int64_t current = artifact;
    while (true) {
        const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
        if (node.name.empty() || node.name == "." || node.name == ".." ||
            node.name.find('/') != std::string_view::npos) {
            return std::nullopt;
        }
        if (!node.hasParent() || node.parentId < 0 || node.parentId >= current) {
            return std::nullopt;
        }
        names.push_back(node.name);
        if (node.parentId == project) {
            break;
        }
        current = node.parentId;
    }
    std::string path;
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.empty()) {
            path.push_back('/');
        }
        path += nameorder::key(*name);
    }
    return path;
}

using gittext::pieces;

using NameIndex = std::unordered_map<std::string, int64_t>;

}  // namespace

ProjectPurgeGitEvidence collect(const ScanResult& scan, int64_t projectID, const std::vector<int64_t>& artifactIDs,
                                const GitRunner& run, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    auto count = static_cast<int64_t>(scan.nodes.size());
    if (projectID < 0 || projectID >= count) {
        return ProjectPurgeGitEvidence::unavailable();
    }
    const DiskNode& project = scan.nodes[static_cast<size_t>(projectID)];
    if (!project.isDirectory || project.isSymlink || artifactIDs.empty()) {
        return ProjectPurgeGitEvidence::unavailable();
    }
    std::vector<std::string> artifactPaths;
    for (int64_t id : artifactIDs) {
        auto path = relativePath(scan, projectID, id);
        if (!path) {
            return ProjectPurgeGitEvidence::unavailable();
        }
        artifactPaths.push_back(std::move(*path));
    }
    std::string folder = scan.path(projectID);
    auto inside = run(folder, {"rev-parse", "--is-inside-work-tree"});
    if (!inside || gittext::trimmed(*inside) != "true") {
        return ProjectPurgeGitEvidence::unavailable();
    }
    cancel.throwIfCancelled();
    std::vector<std::string> arguments = {"ls-files", "--cached", "-z", "--"};
    arguments.insert(arguments.end(), artifactPaths.begin(), artifactPaths.end());
    auto listing = run(folder, arguments);
    if (!listing || (!listing->empty() && listing->back() != '\0')) {
        return ProjectPurgeGitEvidence::failed(kIndexUnreadable);
    }
    std::map<int64_t, NameIndex> indexes;
    std::set<int64_t> tracked;
    for (std::string_view entry : pieces(*listing, '\0', false)) {
        cancel.throwIfCancelled();
        int64_t current = projectID;
        std::string canonicalEntry;
        for (std::string_view component : pieces(entry, '/', true)) {
            if (component.empty() || component == "." || component == "..") {
                return ProjectPurgeGitEvidence::failed(kInvalidPath);
            }
            auto cached = indexes.find(current);
            if (cached == indexes.end()) {
                NameIndex index;
                for (int64_t child : scan.children(current)) {
                    if (child < 0 || child >= count) {
                        return ProjectPurgeGitEvidence::failed(kAmbiguousScan);
                    }
                    const DiskNode& node = scan.nodes[static_cast<size_t>(child)];
                    if (!node.hasParent() || node.parentId != current ||
                        !index.emplace(nameorder::key(node.name), child).second) {
                        return ProjectPurgeGitEvidence::failed(kAmbiguousScan);
                    }
                }
                cached = indexes.emplace(current, std::move(index)).first;
            }
            std::string name = nameorder::key(component);
            auto child = cached->second.find(name);
            if (child == cached->second.end()) {
                return ProjectPurgeGitEvidence::failed(kAbsentPath);
            }
            current = child->second;
            if (!canonicalEntry.empty()) {
                canonicalEntry.push_back('/');
            }
            canonicalEntry += name;
        }
        bool insideArtifact = std::any_of(artifactPaths.begin(), artifactPaths.end(), [&](const std::string& path) {
            return canonicalEntry == path ||
                   (canonicalEntry.size() > path.size() && canonicalEntry.starts_with(path) &&
                    canonicalEntry[path.size()] == '/');
        });
        if (!insideArtifact) {
            return ProjectPurgeGitEvidence::failed(kOutsidePath);
        }
        tracked.insert(current);
    }
    return ProjectPurgeGitEvidence::verified(std::move(tracked), {projectID});
}

}  // namespace diskcore::ProjectGitTrackingProbe
