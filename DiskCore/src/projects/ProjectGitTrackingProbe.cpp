// SPDX-License-Identifier: MIT
#include "diskcore/projects/ProjectGitTrackingProbe.h"

#include <algorithm>

#include "diskcore/scan/NameOrder.h"
#include "git/GitText.h"
#include "projects/GitTrackingMatch.h"

namespace diskcore {

namespace gittracking {

namespace {

// The artefact's path below the project as scanned and as keys, or nothing.
std::optional<std::pair<std::string, std::string>> relativePath(const ScanResult& scan, int64_t project,
                                                                int64_t artifact) {
    auto count = static_cast<int64_t>(scan.nodes.size());
    if (artifact == project || artifact < 0 || artifact >= count) {
        return std::nullopt;
    }
    // The climb runs from the artefact up to the project, so the names arrive leaf first and are
    // reversed below.
    std::vector<std::string_view> names;
    int64_t current = artifact;
    while (true) {
        const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
        // A name that is empty, a dot entry or holds a slash would make the joined text name
        // another path, so the whole lookup gives nothing.
        if (node.name.empty() || node.name == "." || node.name == ".." ||
            node.name.find('/') != std::string_view::npos) {
            return std::nullopt;
        }
        // Requiring each parent id to be smaller than its child's makes the climb strictly
        // descending, so it ends even on a malformed tree. Reaching a node without a parent means
        // the artefact does not lie below the project.
        if (!node.hasParent() || node.parentId < 0 || node.parentId >= current) {
            return std::nullopt;
        }
        names.push_back(node.name);
        if (node.parentId == project) {
            break;
        }
        current = node.parentId;
    }
    std::pair<std::string, std::string> path;
    // Both strings get the same separators. Names gathered as node_modules, web become
    // web/node_modules in first, with the key of each name at the same position in second.
    for (auto name = names.rbegin(); name != names.rend(); ++name) {
        if (!path.first.empty()) {
            path.first.push_back('/');
            path.second.push_back('/');
        }
        path.first += *name;
        path.second += nameorder::key(*name);
    }
    return path;
}

}  // namespace

// All or nothing: one artefact that cannot be placed below the project discards the whole result.
// On success written[i] and keys[i] describe artifactIDs[i]. An empty id list is refused, because
// git ls-files without any path would list everything under the folder.
std::optional<ArtifactPaths> artifactPaths(const ScanResult& scan, int64_t projectID,
                                           const std::vector<int64_t>& artifactIDs) {
    auto count = static_cast<int64_t>(scan.nodes.size());
    if (projectID < 0 || projectID >= count) {
        return std::nullopt;
    }
    const DiskNode& project = scan.nodes[static_cast<size_t>(projectID)];
    if (!project.isDirectory || project.isSymlink || artifactIDs.empty()) {
        return std::nullopt;
    }
    ArtifactPaths paths;
    for (int64_t id : artifactIDs) {
        auto path = relativePath(scan, projectID, id);
        if (!path) {
            return std::nullopt;
        }
        paths.written.push_back(std::move(path->first));
        paths.keys.push_back(std::move(path->second));
    }
    return paths;
}

// The slash test keeps the match on whole components: for the artefact build, the entries build
// and build/a.o are inside, while builder/a.o is not.
bool insideArtifacts(std::string_view entry, const std::vector<std::string>& artifacts) {
    return std::any_of(artifacts.begin(), artifacts.end(), [&](const std::string& path) {
        return entry == path || (entry.size() > path.size() && entry.starts_with(path) && entry[path.size()] == '/');
    });
}

// Resolves one listed path to a scanned node, stepping down from the project by name key. Returns
// nullptr on success or one of the probe's failure constants, and records the node only after
// every test has passed.
const char* ListingMatch::add(const std::vector<std::string_view>& components) {
    namespace Probe = ProjectGitTrackingProbe;
    auto count = static_cast<int64_t>(m_scan.nodes.size());
    int64_t current = m_project;
    std::string entry;
    for (std::string_view component : components) {
        if (component.empty() || component == "." || component == "..") {
            return Probe::kInvalidPath;
        }
        // Each folder's children are indexed once, on the first entry that passes through it. The
        // index is stored only when complete, so an early return leaves no partial one behind.
        auto cached = m_indexes.find(current);
        if (cached == m_indexes.end()) {
            NameIndex index;
            for (int64_t child : m_scan.children(current)) {
                if (child < 0 || child >= count) {
                    return Probe::kAmbiguousScan;
                }
                const DiskNode& node = m_scan.nodes[static_cast<size_t>(child)];
                // Two siblings with the same key cannot be told apart by a listed path, so a
                // failed emplace ends the match instead of picking one.
                if (!node.hasParent() || node.parentId != current ||
                    !index.emplace(nameorder::key(node.name), child).second) {
                    return Probe::kAmbiguousScan;
                }
            }
            cached = m_indexes.emplace(current, std::move(index)).first;
        }
        std::string name = nameorder::key(component);
        auto child = cached->second.find(name);
        // The index can still list a file that is gone from disk, so a tracked path without a
        // scanned node is a failure and is not skipped.
        if (child == cached->second.end()) {
            return Probe::kAbsentPath;
        }
        current = child->second;
        if (!entry.empty()) {
            entry.push_back('/');
        }
        entry += name;
    }
    if (!insideArtifacts(entry, m_artifacts)) {
        return Probe::kOutsidePath;
    }
    m_tracked.insert(current);
    return nullptr;
}

}  // namespace gittracking

namespace ProjectGitTrackingProbe {

using gittext::pieces;

// Distinguishes two bad outcomes: unavailable when the paths cannot be formed or the folder is not
// shown to be a work tree, and failed when the listing cannot be read or matched. Cancellation
// leaves by exception.
ProjectPurgeGitEvidence collect(const ScanResult& scan, int64_t projectID, const std::vector<int64_t>& artifactIDs,
                                const GitRunner& run, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    auto paths = gittracking::artifactPaths(scan, projectID, artifactIDs);
    if (!paths) {
        return ProjectPurgeGitEvidence::unavailable();
    }
    std::string folder = scan.path(projectID);
    auto inside = run(folder, {"rev-parse", "--is-inside-work-tree"});
    if (!inside || gittext::trimmed(*inside) != "true") {
        return ProjectPurgeGitEvidence::unavailable();
    }
    cancel.throwIfCancelled();
    // With -z Git ends each path with a NUL and does not quote it, so unusual names arrive
    // unchanged. The -- keeps an artefact name that begins with a dash from being read as an
    // option.
    std::vector<std::string> arguments = {"ls-files", "--cached", "-z", "--"};
    arguments.insert(arguments.end(), paths->written.begin(), paths->written.end());
    auto listing = run(folder, arguments);
    // An empty listing is valid and means no tracked file was found. A non-empty one must end in
    // NUL, otherwise its last path may be cut short.
    if (!listing || (!listing->empty() && listing->back() != '\0')) {
        return ProjectPurgeGitEvidence::failed(kIndexUnreadable);
    }
    // Matching uses the key form while Git was given the written form, so the keys can be moved
    // out here.
    gittracking::ListingMatch match(scan, projectID, std::move(paths->keys));
    for (std::string_view entry : pieces(*listing, '\0', false)) {
        cancel.throwIfCancelled();
        // The first entry that does not match fails the whole project, so partial tracking
        // evidence is never returned.
        if (const char* failure = match.add(pieces(entry, '/', true))) {
            return ProjectPurgeGitEvidence::failed(failure);
        }
    }
    return match.evidence();
}

}  // namespace ProjectGitTrackingProbe

}  // namespace diskcore
