// SPDX-License-Identifier: MIT
#include "diskcore/apps/ApplicationRemovalPlan.h"

#include <sys/stat.h>

#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/cleanup/CleanupPreflight.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"
#include "support/PathText.h"

namespace diskcore {

namespace {

// Prepares and carries out moving one AppImage and its desktop entries to the Trash. prepare()
// checks the path, scans the file and records the identity of the image and of each entry.
// validate() repeats the path checks against the disk and runs the cleanup preflight on the stored
// scan, and moveToTrash() hands each path to the TrashMover with its recorded identity.
// eligiblePath() holds the path rules for both preparing and validating. In a prepared scan node 0
// is the containing folder and node 1 the image, and the checks rely on those positions.
std::optional<std::string> containingRoot(const std::string& path, const std::vector<std::string>& roots) {
    std::optional<std::string> best;
    for (const auto& given : roots) {
        const std::string root = paths::standardized(given);
        // A root equal to the path does not count, since the item must lie inside it. The longest
        // root wins: for /a/b/c.AppImage with the roots /a and /a/b it is /a/b.
        if (root != path && paths::isSameOrDescendant(path, root) && (!best || root.size() > best->size())) {
            best = root;
        }
    }
    return best;
}

bool isLink(const std::string& path) {
    struct stat status {};
    // lstat looks at the link itself. A path it cannot reach counts as no link.
    return ::lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
}

// Tests the root, each folder below it and the item, since a link in any of them could lead
// elsewhere. path must begin with root, which containingRoot() ensures: root /h/Apps and path
// /h/Apps/x/y.AppImage leave x and y.AppImage to be added and tested in turn.
bool linkOnTheWay(const std::string& root, const std::string& path) {
    if (isLink(root)) {
        return true;
    }
    std::string current = root;
    for (const auto& piece : splitComponents(std::string_view(path).substr(root.size()))) {
        current = paths::appending(current, piece);
        if (isLink(current)) {
            return true;
        }
    }
    return false;
}

// An AppImage or bundle folder between the root and the item.
bool nested(const std::string& root, const std::string& path) {
    std::string current(paths::parent(path));
    // The root's own name is not tested. The length comparison ends the climb even if no parent
    // equals the root exactly.
    while (current != root && current.size() > root.size()) {
        const std::string lower = asciiLowercased(paths::lastComponent(current));
        if (lower.ends_with(".appimage") || lower.ends_with(".app")) {
            return true;
        }
        current = std::string(paths::parent(current));
    }
    return false;
}

std::string eligiblePath(const std::string& given, const std::vector<std::string>& roots) {
    const std::string path = paths::standardized(given);
    auto root = containingRoot(path, roots);
    // The root must be tested first, because the two checks after it dereference it.
    if (!root || linkOnTheWay(*root, path) || nested(*root, path) || !ApplicationDiscovery::isAppImage(path)) {
        throw ApplicationRemovalPlanError::ineligiblePath(path);
    }
    return path;
}

// The item's scan with its folder put in front as node 0.
ScanResult candidateScan(const ScanResult& scan, const std::string& path) {
    // Moving the IDs below is only right if the scanned item is node 0 and has no parent.
    if (scan.nodes.empty() || scan.nodes[0].id != 0 || scan.nodes[0].hasParent()) {
        throw ApplicationRemovalPlanError::incompleteScan(path);
    }
    const std::string parent(paths::parent(path));
    ScanResult out;
    out.rootPath = parent;
    DiskNodeRecord folder;
    folder.isDirectory = true;
    folder.name = std::string(paths::lastComponent(parent));
    folder.children = {1};
    out.append(folder);
    for (int64_t id = 0; id < static_cast<int64_t>(scan.nodes.size()); ++id) {
        DiskNodeRecord record = scan.record(id);
        // Each ID goes up by one to make room for the folder: node 3 with parent 0 and child 5
        // becomes node 4 with parent 1 and child 6. The scanned item has no parent and gets 0, the
        // folder.
        record.id += 1;
        record.parent = record.parent ? *record.parent + 1 : 0;
        for (auto& child : record.children) {
            child += 1;
        }
        out.append(record);
    }
    if (out.nodes[1].name != paths::lastComponent(path)) {
        throw ApplicationRemovalPlanError::incompleteScan(path);
    }
    out.started = scan.started;
    out.elapsed = scan.elapsed;
    out.errors = scan.errors;
    out.skipped = scan.skipped;
    out.incompleteEvidence = scan.incompleteEvidence;
    out.incompleteEvidenceTruncated = scan.incompleteEvidenceTruncated;
    return out;
}

}  // namespace

EngineError ApplicationRemovalPlanError::ineligiblePath(const std::string& path) {
    return EngineError(kDomain, kIneligiblePath, "Only a non-symlink AppImage in Applications can be removed: " + path);
}

EngineError ApplicationRemovalPlanError::incompleteScan(const std::string& path) {
    return EngineError(kDomain, kIncompleteScan,
                       "The application scan was incomplete and cannot be used for removal: " + path);
}

ApplicationRemovalPlan ApplicationRemovalPlan::prepare(const std::string& given,
                                                       const std::vector<std::string>& allowedRoots,
                                                       const std::vector<std::string>& entries,
                                                       const std::string& home, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    const std::string path = eligiblePath(given, allowedRoots);
    ScanOptions options;
    options.root = path;
    const ScanResult scanned = DiskScanner::scan(options, cancel);
    // One skipped item or error is enough to refuse, since the size and the identity check rest on
    // this scan.
    if (scanned.skipped != 0 || !scanned.errors.empty() || scanned.nodes.empty()) {
        throw ApplicationRemovalPlanError::incompleteScan(path);
    }
    ApplicationRemovalPlan plan;
    plan.path = path;
    plan.scan = candidateScan(scanned, path);
    plan.allowedRoots = allowedRoots;
    plan.home = home;
    plan.allocatedBytes = plan.scan.nodes[1].allocatedBytes;
    CleanupSafety::validate(path, plan.scan.nodes[1], plan.scan.rootPath, false, home);
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0) {
        throw EngineError::posix(errno, path);
    }
    plan.identity = FileIdentity::full(status);
    // Ties the recorded identity to the scanned file. If another file took the path after the
    // scan, its device or inode differs and no plan is made.
    if (plan.identity.device != plan.scan.nodes[1].device || plan.identity.inode != plan.scan.nodes[1].inode) {
        throw ApplicationRemovalPlanError::incompleteScan(path);
    }
    for (const auto& entry : entries) {
        struct stat entryStatus {};
        if (::lstat(entry.c_str(), &entryStatus) != 0) {
            throw EngineError::posix(errno, entry);
        }
        // An entry may be a link, and the identity recorded is then the link's own, not its
        // target's.
        if (!S_ISREG(entryStatus.st_mode) && !S_ISLNK(entryStatus.st_mode)) {
            throw ApplicationRemovalPlanError::ineligiblePath(entry);
        }
        plan.entries.push_back({paths::standardized(entry), FileIdentity::full(entryStatus)});
    }
    cancel.throwIfCancelled();
    // Looks at the disk again, because scanning and reading the entries took time in which the
    // path may have changed.
    plan.validateIdentity();
    return plan;
}

void ApplicationRemovalPlan::validateIdentity() const {
    // Called for the error it throws; the path it returns is the one already stored.
    eligiblePath(path, allowedRoots);
    CleanupSafety::validate(path, scan.nodes[1], scan.rootPath, false, home);
}

void ApplicationRemovalPlan::validate(const CancellationToken& cancel) const {
    cancel.throwIfCancelled();
    validateIdentity();
    // {1} selects the image and leaves out its folder, node 0.
    CleanupPreflight::validate({1}, scan, {}, {}, {}, home, cancel);
    cancel.throwIfCancelled();
}

// The image goes first: if that throws, no entry has been touched. Once it has moved, an entry
// that fails does not stop the others and is returned to the caller as kept.
std::vector<std::string> ApplicationRemovalPlan::moveToTrash(TrashMover& trash) const {
    trash.moveToTrash(path, identity);
    std::vector<std::string> kept;
    for (const auto& entry : entries) {
        try {
            trash.moveToTrash(entry.path, entry.identity);
        } catch (const EngineError&) {
            kept.push_back(entry.path);
        }
    }
    return kept;
}

}  // namespace diskcore
