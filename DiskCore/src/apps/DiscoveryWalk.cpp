// SPDX-License-Identifier: MIT
#include "apps/DiscoveryWalk.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <vector>

#include "diskcore/foundation/Paths.h"

namespace diskcore::apps {

// Walks a folder tree depth first and hands regular files, and links to them, to a callback with
// their path relative to the root. The root is checked first and then folders recurse, listing one
// folder fully before entering its subfolders. Gaps clear complete instead of raising an error,
// and names are charged through admit against limits shared by the whole walk, which also throws
// on cancellation.
void DiscoveryWalk::files(const std::string& root,
                          const std::function<void(const std::string&, const std::string&)>& visit) {
    struct stat status {};
    if (::lstat(root.c_str(), &status) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) {
            complete = false;
        }
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        // A linked or non-folder root is not followed.
        complete = false;
        return;
    }
    folder(root, "", 1, visit);
}

void DiscoveryWalk::folder(const std::string& path, const std::string& relative, int depth,
                           const std::function<void(const std::string&, const std::string&)>& visit) {
    DIR* dir = ::opendir(path.c_str());
    if (!dir) {
        complete = false;
        return;
    }
    std::vector<std::pair<std::string, unsigned char>> names;
    // readdir returns null both at the end and on failure, so only an errno cleared beforehand
    // tells a full listing from a cut one.
    errno = 0;
    while (dirent* item = ::readdir(dir)) {
        const std::string_view name(item->d_name);
        if (name.empty() || name.front() == '.') {
            continue;  // ".", ".." and hidden names
        }
        names.emplace_back(std::string(name), item->d_type);
    }
    if (errno != 0) {
        complete = false;
    }
    ::closedir(dir);
    // The folder is already closed here, so a deep tree keeps no chain of open handles and an
    // exception from admit or visit leaves none behind.
    for (const auto& [name, type] : names) {
        if (!admit()) {
            return;
        }
        // The root's own names are depth 1: with a limit of 2, "a/b" is still visited, but a name
        // inside "a/b/" ends that folder as incomplete. An empty folder past the limit is no gap.
        if (depth > m_limits.maximumDepth) {
            complete = false;
            return;
        }
        const std::string child = paths::appending(path, name);
        const std::string childRelative = relative.empty() ? name : relative + "/" + name;
        bool isDir = type == DT_DIR;
        bool isLink = type == DT_LNK;
        bool isFile = type == DT_REG;
        // Some file systems do not report a type. lstat keeps a link recognizable as a link.
        if (type == DT_UNKNOWN) {
            struct stat status {};
            if (::lstat(child.c_str(), &status) != 0) {
                complete = false;
                continue;
            }
            isDir = S_ISDIR(status.st_mode);
            isLink = S_ISLNK(status.st_mode);
            isFile = S_ISREG(status.st_mode);
        }
        if (isDir) {
            folder(child, childRelative, depth + 1, visit);
        } else if (isFile || isLink) {
            if (isLink) {
                struct stat target {};
                if (::stat(child.c_str(), &target) != 0 || !S_ISREG(target.st_mode)) {
                    if (::stat(child.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
                        complete = false;  // a folder link is not followed
                    }
                    continue;
                }
            }
            visit(child, childRelative);
        }
        if (m_stopped) {
            return;
        }
    }
}

}  // namespace diskcore::apps
