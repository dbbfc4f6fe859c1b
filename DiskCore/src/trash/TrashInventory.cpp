// SPDX-License-Identifier: MIT
#include "diskcore/trash/TrashInventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "diskcore/trash/TrashInfoRecord.h"
#include "diskcore/volumes/SystemInventory.h"
#include "trash/TrashFolderChecks.h"

namespace diskcore {

namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

[[noreturn]] void failHome(std::string message) {
    throw EngineError(std::string(TrashInventory::kDomain), 1, std::move(message));
}

bool isFuse(std::string_view fsType) {
    return fsType == "fuse" || fsType == "fuseblk" || fsType.substr(0, 5) == "fuse.";
}

// `name` in `parentFd` when it is a private folder of `uid` with a private
// files/ folder inside.
UniqueFd privateTrash(int parentFd, const std::string& name, uid_t uid) {
    UniqueFd fd(::openat(parentFd, name.c_str(), kDirectoryFlags));
    struct stat status {};
    if (!fd || ::fstat(fd.get(), &status) != 0 || !trashchecks::isPrivateFolder(status, uid)) {
        return {};
    }
    UniqueFd files(::openat(fd.get(), "files", kDirectoryFlags));
    struct stat filesStatus {};
    if (!files || ::fstat(files.get(), &filesStatus) != 0 ||
        !trashchecks::isPrivateFolder(filesStatus, uid)) {
        return {};
    }
    return fd;
}

struct Measured {
    SharedScan scan;
    bool excluded = false;
    bool unreadable = false;
};

// Scans `root`/files. A missing folder throws EngineError (POSIX ENOENT).
Measured scanFiles(const TrashInventoryOptions& options, const std::string& root,
                   const CancellationToken& cancellation) {
    ScanOptions scan;
    scan.root = paths::appending(root, "files");
    scan.backend = ScanBackend::Parallel;
    scan.parallelism = 0;
    scan.excludedFolders = options.excludedFolders;
    scan.readerFactory = options.readerFactory;
    auto result = std::make_shared<ScanResult>(DiskScanner::scan(scan, cancellation));
    Measured measured;
    if (result->nodes.empty()) {
        measured.excluded = true;
        return measured;
    }
    for (const ScanIncompleteEvidence& evidence : result->evidence()) {
        if (evidence.path == result->rootPath) {
            measured.unreadable = true;
            return measured;
        }
    }
    measured.scan = std::move(result);
    return measured;
}

// Appends the root's children of `scan` as items of location `index`, with
// what their records in `root`/info say.
void collectItems(TrashInventoryReport& report, size_t index,
                  const CancellationToken& cancellation) {
    const MeasuredTrash& trash = report.locations[index];
    const ScanResult& scan = *trash.scan;
    UniqueFd info(::open(paths::appending(trash.location.root, "info").c_str(),
                         kDirectoryFlags));
    for (int64_t id : scan.children(0)) {
        if ((report.items.size() & 1023) == 0) {
            cancellation.throwIfCancelled();
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        TrashItem item;
        item.location = index;
        item.nodeID = id;
        item.name = std::string(node.name);
        item.isDirectory = node.isDirectory;
        item.allocatedBytes = node.allocatedBytes;
        if (info) {
            if (auto record = TrashInfoRecord::read(info.get(), item.name + ".trashinfo",
                                                    trash.location.topDirectory)) {
                item.originalPath = std::move(record->originalPath);
                item.deletionDate = record->deletionDate;
            }
        }
        report.items.push_back(std::move(item));
    }
}

std::optional<std::pair<dev_t, ino_t>> folderIdentity(const std::string& path) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) {
        return std::nullopt;
    }
    return std::make_pair(status.st_dev, status.st_ino);
}

}  // namespace

std::string TrashItem::originalName() const {
    if (originalPath) {
        std::string_view last = paths::lastComponent(*originalPath);
        if (!last.empty() && last != "/") {
            return std::string(last);
        }
    }
    return name;
}

int64_t TrashInventoryReport::allocatedBytes() const {
    int64_t total = 0;
    for (const TrashItem& item : items) {
        total = saturatingAdd(total, item.allocatedBytes);
    }
    return total;
}

std::string TrashInventoryReport::trashedPath(const TrashItem& item) const {
    if (item.location >= locations.size() || !locations[item.location].scan) {
        return item.name;
    }
    return locations[item.location].scan->path(item.nodeID);
}

TrashInventoryOptions TrashInventoryOptions::standard(std::vector<std::string> excludedFolders) {
    TrashInventoryOptions options;
    options.homeTrash = FreedesktopTrash::homeTrashDirectory();
    options.uid = ::getuid();
    options.excludedFolders = std::move(excludedFolders);
    std::ifstream file("/proc/self/mountinfo");
    std::stringstream text;
    text << file.rdbuf();
    options.topDirectories = TrashInventory::trashTopDirectories(MountInfo::parse(text.str()));
    return options;
}

namespace TrashInventory {

std::string unreadableMessage(std::string_view description) {
    return "Home Trash could not be read: " + std::string(description);
}

std::vector<std::string> trashTopDirectories(const std::vector<MountEntry>& table) {
    std::vector<std::string> tops;
    std::set<std::string> seen;
    for (const MountEntry& entry : table) {
        if (entry.source.rfind("/dev/", 0) != 0 || isFuse(entry.fsType) ||
            SystemInventory::networkFilesystems().count(entry.fsType) > 0 ||
            !SystemInventory::isUserVolume(entry.mountPoint, entry.fsType)) {
            continue;
        }
        std::string point = paths::standardized(entry.mountPoint);
        if (seen.insert(point).second) {
            tops.push_back(std::move(point));
        }
    }
    return tops;
}

std::vector<TrashLocation> locationsOn(const std::string& top, uid_t uid) {
    std::vector<TrashLocation> found;
    UniqueFd topFd(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!topFd) {
        return found;
    }
    const std::string mine = std::to_string(uid);
    UniqueFd shared(::openat(topFd.get(), ".Trash", kDirectoryFlags));
    struct stat sharedStatus {};
    if (shared && ::fstat(shared.get(), &sharedStatus) == 0 &&
        trashchecks::isSharedTrashFolder(sharedStatus) && privateTrash(shared.get(), mine, uid)) {
        found.push_back({paths::appending(top, ".Trash/" + mine), top, false});
    }
    if (privateTrash(topFd.get(), ".Trash-" + mine, uid)) {
        found.push_back({paths::appending(top, ".Trash-" + mine), top, false});
    }
    return found;
}

TrashInventoryReport measure(const TrashInventoryOptions& options,
                             const CancellationToken& cancellation) {
    TrashInventoryReport report;
    std::set<std::pair<dev_t, ino_t>> seen;
    // A Trash reached twice (a volume listed twice, a bind mount) counts once.
    auto firstVisit = [&](const std::string& root) {
        auto identity = folderIdentity(paths::appending(root, "files"));
        return !identity || seen.insert(*identity).second;
    };
    auto add = [&](TrashLocation location, SharedScan scan) {
        report.skipped = saturatingAdd(report.skipped, scan->skipped);
        report.locations.push_back({std::move(location), std::move(scan)});
        collectItems(report, report.locations.size() - 1, cancellation);
    };

    if (!options.homeTrash.empty()) {
        Measured home;
        try {
            home = scanFiles(options, options.homeTrash, cancellation);
        } catch (const EngineError& error) {
            if (!(error.isPosix() && error.code() == ENOENT)) {
                failHome(unreadableMessage(error.message()));
            }
            // Not created yet: an empty Trash.
        }
        if (home.excluded) {
            failHome(std::string(kExcluded));
        }
        if (home.unreadable) {
            failHome(std::string(kUnreadable));
        }
        if (home.scan && firstVisit(options.homeTrash)) {
            const std::string top = FreedesktopTrash::mountTopDirectory(
                paths::realPathOrSame(options.homeTrash));
            add({options.homeTrash, top, true}, std::move(home.scan));
        }
    }
    for (const std::string& top : options.topDirectories) {
        for (TrashLocation& location : locationsOn(top, options.uid)) {
            cancellation.throwIfCancelled();
            if (!firstVisit(location.root)) {
                continue;
            }
            Measured measured;
            try {
                measured = scanFiles(options, location.root, cancellation);
            } catch (const EngineError&) {
                measured.unreadable = true;
            }
            if (!measured.scan) {
                report.skipped = saturatingAdd(report.skipped, int64_t{1});
                continue;
            }
            add(std::move(location), std::move(measured.scan));
        }
    }
    return report;
}

}  // namespace TrashInventory

}  // namespace diskcore
