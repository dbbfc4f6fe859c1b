// SPDX-License-Identifier: MIT
#include "diskcore/trash/TrashInventory.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <fstream>
#include <memory>
#include <set>
#include <span>
#include <sstream>
#include <thread>
#include <utility>

#include "diskcore/foundation/LocalTimes.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/scan/DiskFormat.h"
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

// Items from this many on have their records read on several threads.
constexpr size_t kItemsPerReader = 4096;
constexpr size_t kMostReaders = 8;

// Reads the records of `items` from the folder `infoFd`, with their texts
// kept in `texts`. Polls `cancellation` every 1024 items.
void readRecords(std::span<TrashItem> items, int infoFd, const std::string& topDirectory,
                 NameArena& texts, const CancellationToken& cancellation) {
    LocalTimes times;
    std::string file;
    for (size_t i = 0; i < items.size(); ++i) {
        if ((i & 1023) == 0) {
            cancellation.throwIfCancelled();
        }
        TrashItem& item = items[i];
        file.assign(item.name).append(".trashinfo");
        if (auto record = TrashInfoRecord::read(infoFd, file, topDirectory, times)) {
            item.originalPath = texts.intern(record->originalPath);
            item.deletionDate = record->deletionDate;
        }
    }
}

// Reads the records of `items` from the folder `infoFd` on up to
// kMostReaders threads (no more than the process's cores), each over its own
// run of items with its own texts, which `report` keeps. Reading a record is
// a few system calls, most of a large Trash's measurement.
void readAllRecords(TrashInventoryReport& report, std::span<TrashItem> items, int infoFd,
                    const std::string& topDirectory, const CancellationToken& cancellation) {
    const size_t readers = std::clamp<size_t>(
        (items.size() + kItemsPerReader - 1) / kItemsPerReader, 1,
        std::min<size_t>(kMostReaders, static_cast<size_t>(DiskScanner::activeCores())));
    const size_t share = (items.size() + readers - 1) / readers;
    std::vector<std::shared_ptr<NameArena>> texts;
    std::vector<std::exception_ptr> failures(readers);
    std::vector<std::thread> threads;
    for (size_t part = 0; part < readers; ++part) {
        const size_t begin = std::min(part * share, items.size());
        texts.push_back(std::make_shared<NameArena>());
        auto read = [&, run = items.subspan(begin, std::min(share, items.size() - begin)),
                     arena = texts.back().get(), failure = &failures[part]] {
            try {
                readRecords(run, infoFd, topDirectory, *arena, cancellation);
            } catch (...) {
                *failure = std::current_exception();
            }
        };
        if (part + 1 == readers) {
            read();
            continue;
        }
        if (auto thread = tryStartThread("zz.trashinfo", read)) {
            threads.push_back(std::move(*thread));
        } else {
            read();  // no thread to be had: this one reads the run
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    report.texts.insert(report.texts.end(), texts.begin(), texts.end());
}

// Appends the root's children of location `index`'s scan as its items, lets
// the scan go (its names join the report's texts), then reads what the
// items' records in its info/ say: the tree and the records are never held
// at once.
void collectItems(TrashInventoryReport& report, size_t index, SharedScan scan,
                  const CancellationToken& cancellation) {
    const MeasuredTrash& trash = report.locations[index];
    const ChildIds children = scan->children(0);
    const size_t first = report.items.size();
    report.items.resize(first + children.size());
    const std::span<TrashItem> items(report.items.data() + first, children.size());
    for (size_t i = 0; i < children.size(); ++i) {
        const DiskNode& node = scan->nodes[static_cast<size_t>(children[i])];
        TrashItem& item = items[i];
        item.location = static_cast<uint32_t>(index);
        item.name = node.name;
        item.isDirectory = node.isDirectory;
        item.allocatedBytes = node.allocatedBytes;
    }
    report.texts.push_back(scan->names);
    scan.reset();
    UniqueFd info(::open(paths::appending(trash.location.root, "info").c_str(), kDirectoryFlags));
    if (info && !items.empty()) {
        readAllRecords(report, items, info.get(), trash.location.topDirectory, cancellation);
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

std::string_view TrashItem::originalName() const {
    if (originalPath) {
        std::string_view last = paths::lastComponent(*originalPath);
        if (!last.empty() && last != "/") {
            return last;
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
    if (item.location >= locations.size() || locations[item.location].filesFolder.empty()) {
        return std::string(item.name);
    }
    return paths::appending(locations[item.location].filesFolder, item.name);
}

std::string TrashInventoryReport::shownPath(const TrashItem& item) const {
    return item.originalPath ? std::string(*item.originalPath) : trashedPath(item);
}

TrashItem& TrashInventoryReport::add(TrashItem item, std::string_view name,
                                     std::optional<std::string_view> originalPath) {
    // An arena that a copy of the report shares is not appended to: a copy
    // may be in another thread's hands.
    if (texts.empty() || texts.back().use_count() > 1) {
        texts.push_back(std::make_shared<NameArena>(64 * 1024));
    }
    NameArena& arena = *texts.back();
    item.name = arena.intern(name);
    item.originalPath.reset();
    if (originalPath) {
        item.originalPath = arena.intern(*originalPath);
    }
    items.push_back(item);
    return items.back();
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
    // Each location's scan, until its items are collected.
    std::vector<SharedScan> scans;
    std::set<std::pair<dev_t, ino_t>> seen;
    // A Trash reached twice (a volume listed twice, a bind mount) counts once.
    auto firstVisit = [&](const std::string& root) {
        auto identity = folderIdentity(paths::appending(root, "files"));
        return !identity || seen.insert(*identity).second;
    };
    auto add = [&](TrashLocation location, SharedScan scan) {
        report.skipped = saturatingAdd(report.skipped, scan->skipped);
        report.locations.push_back({std::move(location), scan->rootPath});
        scans.push_back(std::move(scan));
    };

    if (!options.homeTrash.empty()) {
        // Records a killed cleanup wrote ahead and never used are no part
        // of the Trash (and other Trash tools trip on them).
        FreedesktopTrash::dropUnusedRecordsAhead(options.homeTrash, options.uid);
        Measured home;
        // Something other than a folder where the items' folder belongs
        // (files/ a plain file, say) is a Trash that cannot be listed, not
        // an empty one: the mover refuses it too.
        struct stat files {};
        if (::stat(paths::appending(options.homeTrash, "files").c_str(), &files) == 0 && !S_ISDIR(files.st_mode)) {
            failHome(std::string(kUnreadable));
        }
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
    // What the walks' readers left free goes back to the system before the
    // items and their records take their room.
    ProcessMemory::returnFreedMemory();
    // The items of every location in one list made to measure.
    size_t items = 0;
    for (const SharedScan& scan : scans) {
        items += scan->children(0).size();
    }
    report.items.reserve(items);
    for (size_t index = 0; index < report.locations.size(); ++index) {
        collectItems(report, index, std::move(scans[index]), cancellation);
    }
    return report;
}

}  // namespace TrashInventory

}  // namespace diskcore
