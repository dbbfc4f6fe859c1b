// SPDX-License-Identifier: MIT
// The git tracking evidence of a whole review: one git per repository.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "diskcore/projects/ProjectGitTrackingProbe.h"
#include "diskcore/scan/NameOrder.h"
#include "git/GitText.h"
#include "projects/GitTrackingMatch.h"

namespace diskcore::ProjectGitTrackingProbe {

namespace {

using gittext::pieces;

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string childOf(const std::string& folder, std::string_view name) {
    return (folder == "/" ? "" : folder) + "/" + std::string(name);
}

bool isFolder(const std::string& path) {
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A folder that git would take for a git directory itself (a bare
// repository, or a ".git" folder seen from inside): HEAD, objects, refs.
bool looksLikeGitDirectory(const std::string& folder) {
    struct stat head {};
    return ::lstat(childOf(folder, "HEAD").c_str(), &head) == 0 && (S_ISREG(head.st_mode) || S_ISLNK(head.st_mode)) &&
           isFolder(childOf(folder, "objects")) && isFolder(childOf(folder, "refs"));
}

// Git's own search for the repository of a folder, on disk: upwards from the
// folder, the first one holding a ".git" entry, unless a git directory or
// another file system comes first. Remembers every folder it looked at.
class RepositorySearch {
public:
    std::optional<std::string> topOf(const std::string& folder) {
        if (auto known = m_found.find(folder); known != m_found.end()) {
            return known->second;
        }
        std::optional<std::string> top;
        struct stat here {};
        struct stat entry {};
        struct stat up {};
        if (::stat(folder.c_str(), &here) != 0) {
            top = std::nullopt;
        } else if (::lstat(childOf(folder, ".git").c_str(), &entry) == 0) {
            top = folder;
        } else if (!looksLikeGitDirectory(folder) && folder != "/" &&
                   ::stat(parentOf(folder).c_str(), &up) == 0 && up.st_dev == here.st_dev) {
            top = topOf(parentOf(folder));
        }
        m_found[folder] = top;
        return top;
    }

private:
    std::map<std::string, std::optional<std::string>> m_found;
};

// The scan's root as the system resolves it: git searches from the real
// folder, not from the path it was given.
std::string realRoot(const ScanResult& scan) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(scan.rootPath.c_str(), nullptr), &std::free);
    return resolved ? std::string(resolved.get()) : scan.rootPath;
}

// One project of a repository's shared listing.
struct Member {
    int64_t projectID;
    size_t depth;                        // components from the top folder to the project
    std::vector<std::string> artifacts;  // key paths below the top folder
    gittracking::ListingMatch match;
    std::vector<int64_t> artifactIDs;
};

// The projects of one repository and the paths asked for them.
struct Repository {
    std::string top;
    std::vector<std::string> pathspecs;
    std::vector<Member> members;
};

std::string keyPath(const std::vector<std::string_view>& components) {
    std::string out;
    for (std::string_view component : components) {
        out += (out.empty() ? "" : "/") + nameorder::key(component);
    }
    return out;
}

// Adds the project to its repository's listing; false when git would find
// no repository for it.
bool join(const ScanResult& scan, const ProjectArtifacts& project, const std::string& root,
          RepositorySearch& search, std::vector<Repository>& repositories) {
    auto paths = gittracking::artifactPaths(scan, project.projectID, project.artifactIDs);
    if (!paths) {
        return false;
    }
    std::string inside = scan.path(project.projectID).substr(scan.rootPath.size());
    if (inside.starts_with('/')) {
        inside.erase(0, 1);
    }
    const std::string folder = inside.empty() ? root : childOf(root, inside);
    auto top = search.topOf(folder);
    if (!top) {
        return false;
    }
    auto repository = std::find_if(repositories.begin(), repositories.end(),
                                   [&](const Repository& r) { return r.top == *top; });
    if (repository == repositories.end()) {
        repository = repositories.insert(repositories.end(), Repository{*top, {}, {}});
    }
    std::string below = folder == *top ? std::string() : folder.substr(top->size() == 1 ? 1 : top->size() + 1);
    std::vector<std::string_view> prefix = below.empty() ? std::vector<std::string_view>() : pieces(below, '/', true);
    std::string prefixKey = keyPath(prefix);
    Member member{project.projectID, prefix.size(), {}, {scan, project.projectID, paths->keys}, project.artifactIDs};
    for (size_t i = 0; i < paths->written.size(); ++i) {
        repository->pathspecs.push_back(below.empty() ? paths->written[i] : below + "/" + paths->written[i]);
        member.artifacts.push_back(prefixKey.empty() ? paths->keys[i] : prefixKey + "/" + paths->keys[i]);
    }
    repository->members.push_back(std::move(member));
    return true;
}

// Matches one repository's listing onto its members' scan nodes. A member's
// own failure ends its matching only; a path no member asked for (or that
// no member could have been given) ends all of them.
void judge(std::string_view listing, std::vector<Member>& members, std::map<int64_t, ProjectPurgeGitEvidence>& out,
           const CancellationToken& cancel) {
    std::vector<bool> failed(members.size(), false);
    auto failAll = [&](const char* reason) {
        for (size_t i = 0; i < members.size(); ++i) {
            if (!failed[i]) {
                out[members[i].projectID] = ProjectPurgeGitEvidence::failed(reason);
                failed[i] = true;
            }
        }
    };
    for (std::string_view entry : pieces(listing, '\0', false)) {
        cancel.throwIfCancelled();
        std::vector<std::string_view> components = pieces(entry, '/', true);
        if (std::any_of(components.begin(), components.end(),
                        [](std::string_view c) { return c.empty() || c == "." || c == ".."; })) {
            failAll(kInvalidPath);
            break;
        }
        std::string key = keyPath(components);
        bool owned = false;
        for (size_t i = 0; i < members.size(); ++i) {
            Member& member = members[i];
            if (!gittracking::insideArtifacts(key, member.artifacts)) {
                continue;
            }
            owned = true;
            if (failed[i]) {
                continue;
            }
            std::vector<std::string_view> below(components.begin() + static_cast<long>(member.depth),
                                                components.end());
            if (const char* failure = member.match.add(below)) {
                out[member.projectID] = ProjectPurgeGitEvidence::failed(failure);
                failed[i] = true;
            }
        }
        if (!owned) {
            failAll(kOutsidePath);
            break;
        }
    }
    for (size_t i = 0; i < members.size(); ++i) {
        if (!failed[i]) {
            out[members[i].projectID] = members[i].match.evidence();
        }
    }
}

}  // namespace

std::map<int64_t, ProjectPurgeGitEvidence> collectAll(const ScanResult& scan,
                                                      const std::vector<ProjectArtifacts>& projects,
                                                      const GitRunner& run, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    std::map<int64_t, ProjectPurgeGitEvidence> out;
    RepositorySearch search;
    const std::string root = realRoot(scan);
    std::vector<Repository> repositories;
    for (const ProjectArtifacts& project : projects) {
        if (!join(scan, project, root, search, repositories)) {
            out[project.projectID] = ProjectPurgeGitEvidence::unavailable();
        }
    }
    for (Repository& repository : repositories) {
        cancel.throwIfCancelled();
        std::vector<std::string> arguments = {"ls-files", "--cached", "-z", "--"};
        arguments.insert(arguments.end(), repository.pathspecs.begin(), repository.pathspecs.end());
        auto listing = run(repository.top, arguments);
        if (listing && (listing->empty() || listing->back() == '\0')) {
            judge(*listing, repository.members, out, cancel);
            continue;
        }
        // Not a clean answer for all of them: each project's own, so what
        // cannot be told apart here (no work tree, or too much to list)
        // gets collect()'s verdict.
        for (const Member& member : repository.members) {
            out[member.projectID] = collect(scan, member.projectID, member.artifactIDs, run, cancel);
        }
    }
    return out;
}

}  // namespace diskcore::ProjectGitTrackingProbe
