// SPDX-License-Identifier: MIT
#include "diskcore/apps/ApplicationSizing.h"

#include <sys/stat.h>

#include <cstring>
#include <set>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"

namespace diskcore {

namespace {

// Measures the disk space of an application and decides whether it may be removed. measure()
// chooses by kind between adding up the files in a package's list and scanning the application's
// path, and gives no value when part of the size is unknown. RunningApplications is a snapshot of
// one user's processes. removalBlockReason() weighs the kind, the location and that snapshot, and
// returns the text to show if removal is refused. The snapshot does not follow later changes, so
// it should be collected shortly before it is used.
std::optional<int64_t> packageBytes(const std::string& listPath, const CancellationToken& cancel) {
    std::string text;
    try {
        text = files::readRegularFile(listPath, 256u * 1024 * 1024);
    } catch (const EngineError&) {
        return std::nullopt;
    }
    // Device and inode together identify a file, so hard links listed under several names are
    // counted once.
    std::set<std::pair<uint64_t, uint64_t>> seen;
    int64_t total = 0;
    size_t start = 0;
    size_t lines = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string path = text.substr(start, end - start);
        start = end + 1;
        if (++lines % 256 == 0) {
            cancel.throwIfCancelled();
        }
        struct stat status {};
        if (path.empty() || ::lstat(path.c_str(), &status) != 0) {
            // A listed file that no longer exists takes no space and is passed over. Another
            // error, such as EACCES, leaves the total unknown. errno is only read after an lstat
            // that failed, hence the test for an empty path.
            if (!path.empty() && errno != ENOENT && errno != ENOTDIR) {
                return std::nullopt;
            }
            continue;
        }
        // Package lists also name folders shared with other packages, such as /usr.
        if (S_ISDIR(status.st_mode)) {
            continue;
        }
        if (seen.insert({status.st_dev, status.st_ino}).second) {
            // st_blocks counts units of 512 bytes whatever the file system's block size, so 8
            // blocks are 4096 bytes. A sparse file counts only for what it occupies.
            total += static_cast<int64_t>(status.st_blocks) * 512;
        }
    }
    return total;
}

std::optional<int64_t> scannedBytes(const std::string& root, const CancellationToken& cancel) {
    ScanOptions options;
    options.root = root;
    ScanResult scan;
    try {
        scan = DiskScanner::scan(options, cancel);
    } catch (const EngineError&) {
        return std::nullopt;
    }
    // With anything skipped or failed the sum would be too low, so no size is given.
    if (scan.skipped != 0 || !scan.errors.empty() || scan.nodes.empty()) {
        return std::nullopt;
    }
    return scan.nodes[0].allocatedBytes;
}

}  // namespace

std::optional<int64_t> ApplicationSizing::measure(const InstalledApplication& app, const CancellationToken& cancel) {
    cancel.throwIfCancelled();
    switch (app.kind) {
    case ApplicationKind::debianPackage: return packageBytes(app.packageList, cancel);
    case ApplicationKind::flatpak:
    // The ID serves as the path to scan; for an AppImage catalog() sets it to the file's path.
    case ApplicationKind::appImage: return scannedBytes(app.id, cancel);
    case ApplicationKind::other: break;
    }
    return std::nullopt;
}

RunningApplications RunningApplications::collect(const ProcessTable& table, uid_t uid,
                                                 const CancellationToken& cancel) {
    RunningApplications running;
    if (const char* self = std::getenv("APPIMAGE"); self && *self == '/') {
        running.selfAppImage = paths::standardized(self);
    }
    for (auto& program : table.executables(uid, cancel)) {
        cancel.throwIfCancelled();
        if (program.identity) {
            running.executableIDs.push_back(*program.identity);
        }
        // A running AppImage usually executes from its mount point, so the executable's path does
        // not lead back to the image. The APPIMAGE variable set by its runtime does.
        if (auto image = table.environmentValue(program.pid, "APPIMAGE"); image && image->starts_with('/')) {
            running.appImages.push_back(paths::standardized(*image));
        }
        running.executables.push_back(std::move(program.executable));
    }
    return running;
}

// Compares paths first and then device and inode, which also finds a program started under another
// name, such as a hard link. A path that stat cannot reach counts as not running.
bool RunningApplications::runs(const std::string& given) const {
    const std::string path = paths::standardized(given);
    if (std::find(executables.begin(), executables.end(), path) != executables.end() ||
        std::find(appImages.begin(), appImages.end(), path) != appImages.end()) {
        return true;
    }
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return false;
    }
    const std::pair<uint64_t, uint64_t> id(status.st_dev, status.st_ino);
    return std::find(executableIDs.begin(), executableIDs.end(), id) != executableIDs.end();
}

// No value means that nothing here blocks the removal. Every kind but appImage is refused before
// the path is looked at.
std::optional<std::string> removalBlockReason(const InstalledApplication& app, const RunningApplications& running,
                                              const std::string& appImageDir) {
    switch (app.kind) {
    case ApplicationKind::debianPackage:
        return "Installed by the Debian package " + app.package + ". Remove it with the package manager.";
    case ApplicationKind::flatpak:
        return "Installed with Flatpak. Remove it with: flatpak uninstall " + app.flatpakID;
    case ApplicationKind::other: return "Only AppImages in your Applications folder can be moved to the Trash.";
    case ApplicationKind::appImage: break;
    }
    const std::string path = paths::standardized(app.id);
    // isSameOrDescendant() also accepts the folder itself, so that case is excluded separately.
    if (!paths::isSameOrDescendant(path, paths::standardized(appImageDir)) || path == paths::standardized(appImageDir)) {
        return "Only AppImages in your Applications folder can be moved to the Trash.";
    }
    // Comes before the general test, so that this program's own image gets its own message.
    if (running.selfAppImage && *running.selfAppImage == path) {
        return "zizarer cannot remove itself while running.";
    }
    if (running.runs(path)) {
        return "Quit this application before removing it.";
    }
    return std::nullopt;
}

}  // namespace diskcore
