// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/CleanupSafety.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "diskcore/cleanup/CleanupGuidance.h"
#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/cleanup/SharedEvidenceScope.h"
#include "diskcore/duplicates/DiskAnalysisError.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/volumes/MountInfo.h"
#include "io/FolderWithoutLinks.h"
#include "support/PathText.h"

namespace diskcore::CleanupSafety {
namespace {

struct State {
    int64_t size = 0;
    Date modified{};
    uint64_t device = 0;
    uint64_t inode = 0;
    bool isDirectory = false;
    bool isSymlink = false;
};

// The path as realpath resolves it. A standardized absolute path that opens
// without meeting a link is its own realpath, and one call tells that; any
// other path (a link on the way, a missing component) goes through realpath.
// When `opened` is given, it keeps the descriptor of that one call (none
// when realpath answered).
std::string physicalPath(const std::string& path, UniqueFd* opened = nullptr) {
    if (!path.empty() && path.front() == '/' && paths::standardized(path) == path) {
        if (UniqueFd fd = openWithoutLinks(path, O_PATH | O_CLOEXEC)) {
            if (opened) {
                *opened = std::move(fd);
            }
            return path;
        }
    }
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) {
        const int error = errno;
        throw DiskAnalysisError::metadataFailed(path, errnoDescription(normalizedErrno(error)));
    }
    std::string result = paths::standardized(resolved);
    std::free(resolved);
    return result;
}

State state(const struct stat& status) {
    State s;
    s.size = static_cast<int64_t>(status.st_size);
    s.modified = Date::fromTimespec(status.st_mtim.tv_sec, status.st_mtim.tv_nsec);
    s.device = static_cast<uint64_t>(status.st_dev);
    s.inode = static_cast<uint64_t>(status.st_ino);
    s.isDirectory = S_ISDIR(status.st_mode);
    s.isSymlink = S_ISLNK(status.st_mode);
    return s;
}

bool insideBundle(const std::string& path) {
    const std::vector<std::string> pieces = protectedplaces::lowerComponents(path);
    for (size_t i = 0; i + 1 < pieces.size(); ++i) {
        for (std::string_view suffix : {".app", ".framework", ".xpc"}) {
            if (endsWith(pieces[i], suffix)) {
                return true;
            }
        }
    }
    return false;
}

// The scanner's marker for a missing time: 0001-01-01 00:00:00 UTC.
bool isDistantPast(Date date) {
    return date.secondsSinceReferenceDate <= -63113904000.0;
}

// The mount table as the check reads it, or why it could not.
struct CheckedTable {
    std::shared_ptr<const std::vector<MountEntry>> table;
    std::string error;
};

CheckedTable mountTableNow(const CleanupSafetySnapshot& snapshot) {
    try {
        return {snapshot.mountTable(), {}};
    } catch (const EngineError& error) {
        return {nullptr, error.message()};
    }
}

// Removing a folder that holds a mount point would take the mounted volume's
// files along: the mount table, as it is now, must show none at or below it.
void refuseMountsBelow(const CheckedTable& checked, const std::string& shown, const std::string& physical) {
    if (!checked.table) {
        throw DiskAnalysisError::unsafePath(shown, "the mount table could not be read (" + checked.error + ")");
    }
    const std::vector<std::string> mounts = MountInfo::mountsAtOrBelow(*checked.table, physical);
    if (!mounts.empty()) {
        throw DiskAnalysisError::unsafePath(
            shown, "the mounted volume at " + mounts.front() + " lies at or below it");
    }
}

bool protectedRoot(std::string_view path, const protectedplaces::Owner& owner,
                   std::string_view standardHome) {
    if (path == "/" || path == standardHome || path == owner.home) {
        return true;
    }
    auto exactOrBelow = [&](std::string_view root) {
        return path == root || (path.size() > root.size() && path.substr(0, root.size()) == root &&
                                path[root.size()] == '/');
    };
    return exactOrBelow("/System") || exactOrBelow("/Library") || path == "/Applications" ||
           protectedplaces::isLinuxSystemPath(path, owner);
}

void validateAgainst(const CleanupSafetySnapshot& snapshot, std::string_view path,
                     const DiskNode& expected, std::string_view root,
                     bool allowingRegenerableChanges, std::string_view home, struct stat& status) {
    const std::string u = paths::standardized(path);
    const std::string r = paths::standardized(root);

    UniqueFd item;
    const std::string p = physicalPath(u, &item);
    // paths::resolvingSymlinks(u): once realpath(u) succeeded, the same path.
    const std::string& l = p;
    // A path without links below the standardized root shows that the root
    // has none either (its realpath is its own prefix): only otherwise is
    // the root resolved, to tell the two failures apart.
    const std::string rootPrefix = !r.empty() && r.back() == '/' ? r : r + "/";
    const bool belowRoot = u == p && !r.empty() && r.front() == '/' &&
                           u.size() > rootPrefix.size() &&
                           u.compare(0, rootPrefix.size(), rootPrefix) == 0;
    if (!belowRoot) {
        const std::string q = physicalPath(r);
        const std::string prefix = q.back() == '/' ? q : q + "/";
        if (p == q || p.compare(0, prefix.size(), prefix) != 0) {
            throw DiskAnalysisError::unsafePath(u, "outside the scan root or is the root");
        }
    }
    if (u != p) {
        throw DiskAnalysisError::unsafePath(u, "path traverses a symlink");
    }
    const protectedplaces::ProtectionSnapshot& places = snapshot.places();
    // The mount table is read once per check, before the item's ways are
    // looked up: a mount made since the last check lets go of them, and the
    // mount rule below judges this same table.
    const CheckedTable mounts = mountTableNow(snapshot);
    // One view for this check: the protection and sensitivity rules share
    // its look-ups of the item's ancestors, taken now or, for the items of
    // one unchanged folder, shared through the run's ways.
    const protectedplaces::ProtectionSnapshot itemView(places, {});
    // The item's status, taken once for this check: the protection rule,
    // the sensitivity rule and the comparison with the scanned node below
    // all judge the same look-up. A missing item is protected by nothing
    // and fails at the comparison, as it always has.
    // Read on the item's own descriptor where the path opened without a
    // link (no second walk of the path); by the path otherwise.
    status = {};
    const int statusError =
        (item ? ::fstatat(item.get(), "", &status, AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW)
              : ::lstat(p.c_str(), &status)) == 0
            ? 0
            : errno;
    const protectedplaces::Protection onDisk =
        statusError == 0 ? itemView.protectionOnDisk(p, status, snapshot.ways()) : protectedplaces::Protection::none;
    if (protectedRoot(l, places.owner(), places.standardHome()) ||
        onDisk == protectedplaces::Protection::systemPlace) {
        throw DiskAnalysisError::unsafePath(u, "protected system or container root");
    }
    if (onDisk == protectedplaces::Protection::credentialStore) {
        throw DiskAnalysisError::unsafePath(u, "a credential store or a folder that holds one");
    }
    // The rule's look-up on the disk is the one just answered (`onDisk` is
    // none here): only its rules by name are left to ask.
    std::string sensitiveStandard;
    if (DuplicateFinder::isSensitiveByName(l, itemView, sensitiveStandard)) {
        throw DiskAnalysisError::unsafePath(u, "sensitive path");
    }
    if (insideBundle(u)) {
        throw DiskAnalysisError::unsafePath(
            u, "an installed app component; remove the whole app through Applications instead");
    }
    if (statusError != 0) {
        throw DiskAnalysisError::metadataFailed(u, errnoDescription(normalizedErrno(statusError)));
    }
    const State s = state(status);
    if (allowingRegenerableChanges &&
        (!expected.isDirectory || !CleanupGuidance::isRegenerableFolder(u, home))) {
        throw DiskAnalysisError::unsafePath(
            u, "rebuild or download inputs changed; review this folder again");
    }
    if (s.isSymlink) {
        throw DiskAnalysisError::unsafePath(u, "symlink");
    }
    const bool kindMatches =
        allowingRegenerableChanges ? s.isDirectory : s.isDirectory == expected.isDirectory;
    const bool isFile = !allowingRegenerableChanges && !expected.isDirectory;
    if (expected.isSymlink || !kindMatches || expected.device == 0 || expected.inode == 0 ||
        expected.device != s.device || expected.inode != s.inode ||
        isDistantPast(expected.modified) ||
        (!allowingRegenerableChanges && s.modified != expected.modified) ||
        (isFile && s.size != expected.logicalBytes)) {
        throw DiskAnalysisError::fileMutated(u);
    }
    refuseMountsBelow(mounts, u, p);
    ChromeSigningClones::validateForCleanup(u);
}

}  // namespace

bool isProtectedRoot(std::string_view path) {
    return protectedRoot(path, protectedplaces::currentOwner(),
                         paths::standardized(paths::homeDirectory()));
}

void validate(std::string_view path, const DiskNode& expected, std::string_view root,
              bool allowingRegenerableChanges, std::string_view home, struct stat& status) {
    if (auto run = SharedEvidenceScope::currentSafety()) {
        validateAgainst(*run, path, expected, root, allowingRegenerableChanges, home, status);
        return;
    }
    if (auto staging = StagingEvidenceScope::currentSafety()) {
        validateAgainst(*staging, path, expected, root, allowingRegenerableChanges, home, status);
        return;
    }
    const CleanupSafetySnapshot now;
    validateAgainst(now, path, expected, root, allowingRegenerableChanges, home, status);
}

void validate(std::string_view path, const DiskNode& expected, std::string_view root,
              bool allowingRegenerableChanges, std::string_view home) {
    struct stat status {};
    validate(path, expected, root, allowingRegenerableChanges, home, status);
}

void validate(std::string_view path, const DiskNode& expected, std::string_view root) {
    validate(path, expected, root, false, paths::homeDirectory());
}

}  // namespace diskcore::CleanupSafety
