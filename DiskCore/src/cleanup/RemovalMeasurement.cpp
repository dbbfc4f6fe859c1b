// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/RemovalMeasurement.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "MeasurementWalk.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/FolderExclusions.h"

namespace diskcore::RemovalMeasurement {
namespace {

// Turns a list of absolute paths into a report of what their removal would release. measure()
// checks the arguments and resolves each path. separateNested() then drops duplicates and paths
// inside others by text, and foldByIdentity() does the same by device and inode. MeasurementWalk
// reads only the roots that are left. Both selection steps have to finish before the walk is
// built, because results are matched to roots by index.
constexpr const char* kBadArguments = "Choose 1\u201320 absolute local file or folder paths.";

// A positive request is used as given up to 64, so 100 becomes 64. Zero or less leaves the choice
// to DiskScanner, based on the first root's device. If that root can't be read, the device is
// passed as 0 and the measurement still goes on.
int workerCount(int parallelism, const std::string& firstRoot) {
    if (parallelism > 0) {
        return std::min(parallelism, 64);
    }
    struct stat status {};
    uint64_t device =
        ::lstat(firstRoot.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
    return DiskScanner::automaticWorkers(firstRoot, device, DiskScanner::activeCores());
}

using Identity = std::pair<uint64_t, uint64_t>;

// The mask tells whether the kernel reported this attribute at all, so a clear bit counts only
// when the mask has it. A failed call or an unreported attribute gives false, and the path is then
// handled as an ordinary one. A symbolic link is tested itself, not its target.
bool isMountRoot(const std::string& path) {
    struct statx extended {};
    return ::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, 0, &extended) ==
               0 &&
           (extended.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
           (extended.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

// With follow false a symbolic link is identified as the link itself, which suits a chosen root.
// With follow true the folder it leads to is identified, which suits the folders above a root.
std::optional<Identity> identityOf(const std::string& path, bool follow) {
    struct stat status {};
    if ((follow ? ::stat(path.c_str(), &status) : ::lstat(path.c_str(), &status)) != 0) {
        return std::nullopt;
    }
    return Identity{status.st_dev, status.st_ino};
}

// Roots that reach one object twice by different paths (a folder and its
// bind mount, or a path inside the bind mount) are folded: a root that is
// another kept root, or lies inside one, by device and inode of itself and
// its folders, becomes nested in it. Device and inode name a folder or a
// mount point; a file they name only together with the folder its name lies
// in and that name, since two names of one file are two names (removing
// both releases it, removing one does not). A mount-point root holds nothing
// of the others: removing it frees nothing, so what lies inside stays chosen
// on its own.
void foldByIdentity(PathSelection& selection) {
    struct Root {
        std::string path;
        // Empty when the path can't be read. Such a root can't hold another, but it can still be
        // nested through the folders above it.
        std::optional<Identity> self;
        std::optional<Identity> parent;
        std::vector<Identity> above;
        bool folder = false;
        bool mountRoot = false;
    };
    std::vector<Root> roots;
    for (const std::string& path : selection.roots) {
        Root root{path, identityOf(path, false), std::nullopt, {}, false, isMountRoot(path)};
        struct stat status {};
        root.folder = ::lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        if (path != "/") {
            root.parent = identityOf(std::string(paths::parent(path)), true);
        }
        // The condition tests path, which does not change here, so it only skips the root "/". For
        // other paths the break at "/" is what ends the loop, after the identity of "/" itself has
        // been added.
        for (std::string up(paths::parent(path)); path != "/";
             up = std::string(paths::parent(up))) {
            // A folder that can't be read is left out, and the climb goes on to the folders above
            // it.
            if (auto identity = identityOf(up, true)) {
                root.above.push_back(*identity);
            }
            if (up == "/") {
                break;
            }
        }
        roots.push_back(std::move(root));
    }
    // The test for a.parent keeps two unreadable parents, both empty and so equal, from passing as
    // one folder.
    auto oneName = [](const Root& a, const Root& b) {
        return a.parent && a.parent == b.parent &&
               paths::lastComponent(a.path) == paths::lastComponent(b.path);
    };
    std::vector<bool> folded(roots.size(), false);
    for (size_t j = 0; j < roots.size(); ++j) {
        // The loop stops once root j is folded, so a root gets at most one entry in nested.
        for (size_t i = 0; i < roots.size() && !folded[j]; ++i) {
            // Skipping roots already folded keeps two roots from folding into each other, which
            // would drop both.
            if (i == j || folded[i] || !roots[i].self) {
                continue;
            }
            // Of two paths to one object, the one that is not a mount point
            // is measured (removing a mount point frees nothing).
            const bool same =
                roots[j].self == roots[i].self &&
                (roots[i].folder || roots[i].mountRoot || roots[j].mountRoot ||
                 oneName(roots[i], roots[j])) &&
                (roots[i].mountRoot == roots[j].mountRoot ? i < j : roots[j].mountRoot);
            const bool inside = !roots[i].mountRoot &&
                                std::find(roots[j].above.begin(), roots[j].above.end(),
                                          *roots[i].self) != roots[j].above.end();
            // Take two folders with one identity at indexes 0 and 2. If neither is a mount point,
            // i < j holds only for j = 2, so 2 folds into 0. If only 0 is a mount point, 0 folds
            // into 2 instead.
            if (same || inside) {
                folded[j] = true;
                selection.nested.push_back({roots[j].path, roots[i].path});
            }
        }
    }
    // Paths are moved out only here, after the nested entries have copied what they need. The
    // order of the remaining roots stays sorted.
    std::vector<std::string> kept;
    for (size_t i = 0; i < roots.size(); ++i) {
        if (!folded[i]) {
            kept.push_back(std::move(roots[i].path));
        }
    }
    selection.roots = std::move(kept);
    std::sort(selection.nested.begin(), selection.nested.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
}

}  // namespace

// Sorting puts a folder before whatever lies inside it, so a holder is already in roots when its
// contents come up. The search can't stop at the last root: "/a", "/a-b", "/a/c" sort in that
// order, and "/a/c" has to be compared past "/a-b" to find "/a".
PathSelection separateNested(std::vector<std::string> canonical) {
    std::sort(canonical.begin(), canonical.end());
    canonical.erase(std::unique(canonical.begin(), canonical.end()), canonical.end());
    PathSelection selection;
    for (std::string& path : canonical) {
        const std::string* within = nullptr;
        for (auto root = selection.roots.rbegin(); root != selection.roots.rend(); ++root) {
            // The character after the prefix must be a slash, so "/a/bc" is not inside "/a/b". The
            // root "/" needs its own case because it already ends in the slash that the general
            // test looks for after the prefix.
            bool contains = *root == "/" ? path != "/"
                                         : path.size() > root->size() &&
                                               path.compare(0, root->size(), *root) == 0 &&
                                               path[root->size()] == '/';
            if (contains) {
                // This pointer leads into selection.roots, so it must be used before that vector
                // grows. The branch that uses it adds only to nested.
                within = &*root;
                break;
            }
        }
        if (within) {
            selection.nested.push_back({path, *within});
        } else {
            selection.roots.push_back(std::move(path));
        }
    }
    std::sort(selection.nested.begin(), selection.nested.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return selection;
}

// Only the parent's symbolic links are resolved. The last component stays as given, so a chosen
// link is measured as a link and not as its target. "/" has no last component to put back and
// returns early.
std::string canonicalPath(std::string_view path) {
    std::string standard = paths::standardized(path);
    if (standard == "/") {
        return standard;
    }
    std::string parent = paths::resolvingSymlinks(paths::parent(standard));
    return paths::appending(parent, paths::lastComponent(standard));
}

LiveRemovalReport measure(const std::vector<std::string>& paths,
                          const std::vector<std::string>& excludedFolders, int64_t maximumEntries,
                          const CancellationToken& cancel, int parallelism) {
    if (paths.empty() || paths.size() > kMaximumPaths || maximumEntries < 1) {
        throw removalMeasurementFailure(kBadArguments);
    }
    for (const std::string& path : paths) {
        // A path with an embedded null character would be cut short by the calls that take
        // c_str(), and a different path would be examined.
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            throw removalMeasurementFailure(kBadArguments);
        }
    }
    const double start = monotonicSeconds();

    std::vector<std::string> canonical;
    canonical.reserve(paths.size());
    for (const std::string& path : paths) {
        canonical.push_back(canonicalPath(path));
    }
    PathSelection selection = separateNested(std::move(canonical));
    foldByIdentity(selection);
    const FolderExclusions exclusions(excludedFolders, true);

    // Folding a root needs another root that is not folded, so at least one is left and front() is
    // valid.
    MeasurementWalk walk(selection.roots, exclusions, maximumEntries, cancel,
                         workerCount(parallelism, selection.roots.front()));
    walk.run();
    auto [perPath, total] = walk.accumulator().finish();

    LiveRemovalReport report;
    // The walk was given selection.roots in this order, so index i means the same root in the
    // kinds and in the per-path results.
    for (size_t i = 0; i < selection.roots.size(); ++i) {
        report.paths.push_back({selection.roots[i], walk.kinds()[i], perPath[i]});
    }
    report.total = total;
    report.missing = walk.missing();
    report.nested = std::move(selection.nested);
    report.skippedEntries = walk.skipped();
    report.cloneMetadata = walk.cloneMetadata();
    // Skipped entries, an incomplete accumulator or a missing root each mark the whole report,
    // since the totals then don't cover all that was asked for.
    report.incomplete =
        report.skippedEntries > 0 || walk.accumulator().isIncomplete() || !report.missing.empty();
    report.warning = LiveRemovalReport::standardWarning();
    report.measuredAt = Date::now();
    report.elapsed = monotonicSeconds() - start;
    return report;
}

}  // namespace diskcore::RemovalMeasurement
