// SPDX-License-Identifier: MIT
#include "diskcore/trash/TrashInventory.h"

#include <fcntl.h>
#include <sys/mman.h>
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
#include <tuple>
#include <unordered_map>
#include <utility>

#include "diskcore/foundation/LocalTimes.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/FolderExclusions.h"
#include "diskcore/scan/NameOrder.h"
#include "diskcore/scan/SensitivePaths.h"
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

// Storage shared by several names (hard links, whole-file clones) is charged
// to the first of them in the walk's order, as a scan of files/ charges it.
class SharedStorage {
public:
    bool isFirst(bool clone, uint64_t device, uint64_t id, int64_t logical, int64_t allocated) {
        return m_seen.emplace(clone, device, id, logical, allocated).second;
    }

private:
    std::set<std::tuple<bool, uint64_t, uint64_t, int64_t, int64_t>> m_seen;
};

// What one Trash's files/ holds: its items (names in `names`), measured
// entry by entry. Nothing is kept of an item but its sums: a folder's
// subtree is scanned on its own and let go before the next one.
struct Measured {
    std::vector<TrashItem> items;
    std::shared_ptr<NameArena> names;
    std::string filesFolder;
    int64_t skipped = 0;
    bool found = false;
    bool excluded = false;
    bool unreadable = false;
};

// Entries of files/ are examined this many at a time.
constexpr size_t kEntriesPerBatch = 1024;

// Sorts `names` into the order a scan walks a folder's entries.
void sortNames(std::vector<std::string_view>& names) {
    // A name's comparison key is kept only where it differs from the name.
    std::unordered_map<uint32_t, std::string> keys;
    for (size_t i = 0; i < names.size(); ++i) {
        if (!utf8::isAscii(names[i])) {
            std::string key = nameorder::key(names[i]);
            if (key != names[i]) {
                keys.emplace(static_cast<uint32_t>(i), std::move(key));
            }
        }
    }
    if (keys.empty()) {
        // Every name is its own key, and no two names are equal.
        std::sort(names.begin(), names.end());
        return;
    }
    // Names whose keys are equal keep the order they were listed in.
    std::vector<uint32_t> order(names.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<uint32_t>(i);
    }
    auto keyOf = [&](uint32_t i) -> std::string_view {
        auto found = keys.find(i);
        return found != keys.end() ? std::string_view(found->second) : names[i];
    };
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
        int compared = keyOf(a).compare(keyOf(b));
        return compared != 0 ? compared < 0 : a < b;
    });
    std::vector<std::string_view> sorted;
    sorted.reserve(names.size());
    for (uint32_t i : order) {
        sorted.push_back(names[i]);
    }
    names = std::move(sorted);
}

class FilesWalk {
public:
    FilesWalk(const TrashInventoryOptions& options, const FolderExclusions& exclusions, Measured& measured,
              uint64_t device, size_t room, const CancellationToken& cancellation)
        : m_options(options),
          m_exclusions(exclusions),
          m_measured(measured),
          m_device(device),
          m_room(room),
          m_cancellation(cancellation) {}

    // Room for `items` more items whose names take `nameBytes`.
    void reserve(size_t items, size_t nameBytes) {
        m_measured.items.reserve(items + m_room);
        m_measured.names->reserve(nameBytes);
    }

    // Forgets what was taken, for a reading of files/ that starts again.
    void restart() {
        m_measured.items.clear();
        m_measured.names = std::make_shared<NameArena>();
        m_measured.skipped = 0;
        m_folders.clear();
        m_storage = SharedStorage();
        m_taken = 0;
    }

    // One entry of files/, in the walk's order.
    void take(const EntryMetadata& entry) {
        if (m_taken++ % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        if (skips(entry)) {
            m_measured.skipped = saturatingAdd(m_measured.skipped, int64_t{1});
            return;
        }
        TrashItem item;
        item.isDirectory = entry.isDirectory;
        item.name = m_measured.names->intern(entry.name);
        if (!entry.isDirectory && !entry.isSymlink && entry.inode != 0) {
            bool charged = true;
            if (entry.fullCloneID != 0) {
                charged = m_storage.isFirst(true, entry.device, entry.fullCloneID, entry.logicalBytes,
                                            entry.allocatedBytes);
            } else if (entry.linkCount != 1) {
                charged = m_storage.isFirst(false, entry.device, entry.inode, 0, 0);
            }
            item.allocatedBytes = charged ? entry.allocatedBytes : 0;
        }
        if (entry.isDirectory && !entry.isSymlink) {
            m_folders.push_back(m_measured.items.size());
        }
        m_measured.items.push_back(item);
    }

    // Measures the folders among the items, one subtree at a time, after
    // every item directly in files/ (whose storage they are charged first).
    void measureFolders() {
        for (size_t index : m_folders) {
            TrashItem& item = m_measured.items[index];
            ScanOptions scan;
            scan.root = childPath(item.name);
            scan.backend = ScanBackend::Bulk;
            scan.excludedFolders = m_options.excludedFolders;
            scan.readerFactory = m_options.readerFactory;
            std::optional<ScanResult> result;
            try {
                result = DiskScanner::scan(scan, m_cancellation);
            } catch (const EngineError&) {
                // Gone since files/ was listed: a folder that could not be read.
                m_measured.skipped = saturatingAdd(m_measured.skipped, int64_t{1});
                continue;
            }
            m_measured.skipped = saturatingAdd(m_measured.skipped, result->skipped);
            if (result->nodes.empty()) {
                continue;
            }
            int64_t bytes = result->nodes[0].allocatedBytes;
            const auto& details = result->fileAllocationDetails;
            for (size_t i = 0; details && i < details->size(); ++i) {
                const FileAllocationDetail& detail = (*details)[i];
                const DiskNode& node = result->nodes[static_cast<size_t>(detail.nodeID)];
                if (detail.linkCount != 1 && node.allocatedBytes > 0 &&
                    !m_storage.isFirst(false, node.device, node.inode, 0, 0)) {
                    bytes -= node.allocatedBytes;  // charged to an item before this one
                }
            }
            item.allocatedBytes = bytes;
        }
    }

private:
    std::string childPath(std::string_view name) const {
        std::string path(m_measured.filesFolder == "/" ? "" : m_measured.filesFolder);
        path.push_back('/');
        path.append(name);
        return path;
    }

    // What a scan of files/ leaves out: excluded folders, sensitive names,
    // other file systems.
    bool skips(const EntryMetadata& entry) const {
        return (!m_exclusions.empty() && m_exclusions.contains(childPath(entry.name))) ||
               sensitive::isSensitiveComponent(entry.name) || entry.device != m_device || entry.isMountPoint;
    }

    const TrashInventoryOptions& m_options;
    const FolderExclusions& m_exclusions;
    Measured& m_measured;
    uint64_t m_device;
    size_t m_room;
    const CancellationToken& m_cancellation;
    SharedStorage m_storage;
    std::vector<size_t> m_folders;
    size_t m_taken = 0;
};

// Reads files/ through `reader`: its names, sorted, then their status a
// batch at a time; a reader that cannot (or a file system that does not
// answer every question) lists it whole. Throws as the reader throws.
void readFiles(DirectoryReading& reader, FilesWalk& walk, const std::string& folder) {
    std::optional<DirectoryNames> names = reader.listNames(folder);
    if (names) {
        sortNames(names->names);
        names->names.shrink_to_fit();  // before the items take their room
        size_t bytes = 0;
        for (std::string_view name : names->names) {
            bytes += name.size();
        }
        walk.reserve(names->names.size(), bytes);
        std::vector<EntryMetadata> batch;
        try {
            for (size_t begin = 0; begin < names->names.size(); begin += kEntriesPerBatch) {
                batch.clear();
                reader.examine(*names, begin, std::min(begin + kEntriesPerBatch, names->names.size()), batch);
                for (const EntryMetadata& entry : batch) {
                    walk.take(entry);
                }
            }
            return;
        } catch (const ExamineAgain&) {
            walk.restart();
        }
    }
    names.reset();
    DirectoryListing listing = reader.childEntries(folder);
    nameorder::sortEntries(listing.entries);
    size_t bytes = 0;
    for (const EntryMetadata& entry : listing.entries) {
        bytes += entry.name.size();
    }
    walk.reserve(listing.entries.size(), bytes);
    for (const EntryMetadata& entry : listing.entries) {
        walk.take(entry);
    }
}

// Measures `root`/files as a scan of it would. A missing folder throws
// EngineError (POSIX ENOENT).
// `room` more items than it finds have room in its list.
Measured measureFiles(const TrashInventoryOptions& options, const std::string& root, size_t room,
                      const CancellationToken& cancellation) {
    cancellation.throwIfCancelled();
    Measured measured;
    measured.filesFolder = DiskScanner::settledRoot(paths::appending(root, "files"));
    const std::string& folder = measured.filesFolder;
    const FolderExclusions exclusions(options.excludedFolders, true);
    if (exclusions.contains(folder) || sensitive::isSensitivePath(folder)) {
        measured.excluded = true;
        return measured;
    }
    struct stat status {};
    if (::lstat(folder.c_str(), &status) != 0) {
        throw EngineError::posix(errno, folder);
    }
    measured.found = true;
    measured.names = std::make_shared<NameArena>();
    if (!S_ISDIR(status.st_mode)) {
        return measured;
    }
    FilesWalk entries(options, exclusions, measured, static_cast<uint64_t>(status.st_dev), room, cancellation);
    DirectoryReaderFactory factory = options.readerFactory ? options.readerFactory : DirectoryReader::factory();
    std::unique_ptr<DirectoryReading> reader = factory(ScanBackend::Parallel, cancellation);
    try {
        readFiles(*reader, entries, folder);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception&) {
        measured.unreadable = true;
        return measured;
    }
    reader.reset();
    entries.measureFolders();
    return measured;
}

// Items from this many on have their records read on several threads.
constexpr size_t kItemsPerReader = 4096;
constexpr size_t kMostReaders = 8;
constexpr size_t kRecordTextBlock = 64 * 1024;

// Names of a large Trash are let go this many items at a time.
constexpr size_t kReleasedNames = 4096;

// Gives the whole pages between `begin` and `end` back to the system; what
// they held reads as zeros from then on.
void releasePages(const char* begin, const char* end) {
    const auto page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t first = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(page - 1);
    const uintptr_t last = reinterpret_cast<uintptr_t>(end) & ~(page - 1);
    if (first < last) {
        ::madvise(reinterpret_cast<void*>(first), last - first, MADV_DONTNEED);
    }
}

// Reads the records of `items` from the folder `infoFd`, with their texts
// kept in `texts`. Polls `cancellation` every 1024 items.
//
// With `releaseNames`, the items' names (laid out one after the other in
// the items' order, in storage the caller lets go afterwards) move into
// `texts`: a name that ends its original path, as most do, becomes that
// path's end, any other is copied. Each run of names that follow one
// another in storage has its pages given back once its items have moved,
// so that a large Trash never holds its names twice.
void readRecords(std::span<TrashItem> items, int infoFd, const std::string& topDirectory,
                 NameArena& texts, bool releaseNames, const CancellationToken& cancellation) {
    LocalTimes times;
    std::string file;
    const char* runBegin = nullptr;  // the names moved since the last release
    const char* runEnd = nullptr;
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
        if (!releaseNames) {
            continue;
        }
        const std::string_view name = item.name;
        if (name.data() != runEnd) {
            // Not next to the names before it: those go, this one starts anew.
            releasePages(runBegin, runEnd);
            runBegin = name.data();
        }
        runEnd = name.data() + name.size();
        if (item.originalPath && item.originalPath->size() >= name.size() &&
            item.originalPath->substr(item.originalPath->size() - name.size()) == name) {
            item.name = item.originalPath->substr(item.originalPath->size() - name.size());
        } else {
            item.name = texts.intern(name);
        }
        if ((i + 1) % kReleasedNames == 0) {
            releasePages(runBegin, runEnd);
            runBegin = runEnd;
        }
    }
    releasePages(runBegin, runEnd);
}

// Reads the records of `items` from the folder `infoFd` on up to
// kMostReaders threads (no more than the process's cores), each over its own
// run of items with its own texts, which `report` keeps. Reading a record is
// a few system calls, most of a large Trash's measurement.
void readAllRecords(TrashInventoryReport& report, std::span<TrashItem> items, int infoFd,
                    const std::string& topDirectory, bool releaseNames,
                    const CancellationToken& cancellation) {
    const size_t readers = std::clamp<size_t>(
        (items.size() + kItemsPerReader - 1) / kItemsPerReader, 1,
        std::min<size_t>(kMostReaders, static_cast<size_t>(DiskScanner::activeCores())));
    const size_t share = (items.size() + readers - 1) / readers;
    std::vector<std::shared_ptr<NameArena>> texts;
    std::vector<std::exception_ptr> failures(readers);
    std::vector<std::thread> threads;
    for (size_t part = 0; part < readers; ++part) {
        const size_t begin = std::min(part * share, items.size());
        // Blocks of a modest size: each reader's last one is only partly filled.
        texts.push_back(std::make_shared<NameArena>(kRecordTextBlock));
        auto read = [&, run = items.subspan(begin, std::min(share, items.size() - begin)),
                     arena = texts.back().get(), failure = &failures[part]] {
            try {
                readRecords(run, infoFd, topDirectory, *arena, releaseNames, cancellation);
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

// Appends the items of location `index`, then reads what their records in
// its info/ say: the listing of files/ is let go before the records are
// read.
void collectItems(TrashInventoryReport& report, size_t index, Measured measured,
                  const CancellationToken& cancellation) {
    const MeasuredTrash& trash = report.locations[index];
    const size_t first = report.items.size();
    for (TrashItem& item : measured.items) {
        item.location = static_cast<uint32_t>(index);
    }
    if (report.items.empty() && measured.items.capacity() >= report.items.capacity()) {
        report.items = std::move(measured.items);
    } else {
        report.items.insert(report.items.end(), measured.items.begin(), measured.items.end());
    }
    std::vector<TrashItem>().swap(measured.items);
    const std::span<TrashItem> items(report.items.data() + first, report.items.size() - first);
    // A large Trash's names move among the records' texts as the records
    // are read, and their own storage goes.
    const bool releaseNames = items.size() >= kItemsPerReader;
    if (report.items.size() > kItemsPerReader) {
        // What the listing took goes back to the system before the records
        // take their room.
        ProcessMemory::returnFreedMemory();
    }
    UniqueFd info(::open(paths::appending(trash.location.root, "info").c_str(), kDirectoryFlags));
    if (info && !items.empty()) {
        readAllRecords(report, items, info.get(), trash.location.topDirectory, releaseNames, cancellation);
        if (releaseNames) {
            return;  // no item names anything in `measured.names` any more
        }
    }
    report.texts.push_back(std::move(measured.names));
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
    std::set<std::pair<dev_t, ino_t>> seen;
    // A Trash reached twice (a volume listed twice, a bind mount) counts once.
    auto firstVisit = [&](const std::string& root) {
        auto identity = folderIdentity(paths::appending(root, "files"));
        return !identity || seen.insert(*identity).second;
    };

    bool homeFirst = false;
    if (!options.homeTrash.empty()) {
        // Records a killed cleanup wrote ahead and never used are no part
        // of the Trash (and other Trash tools trip on them).
        FreedesktopTrash::dropUnusedRecordsAhead(options.homeTrash, options.uid);
        // Something other than a folder where the items' folder belongs
        // (files/ a plain file, say) is a Trash that cannot be listed, not
        // an empty one: the mover refuses it too.
        struct stat files {};
        if (::stat(paths::appending(options.homeTrash, "files").c_str(), &files) == 0 && !S_ISDIR(files.st_mode)) {
            failHome(std::string(kUnreadable));
        }
        homeFirst = firstVisit(options.homeTrash);
    }
    // The other volumes' Trash folders are measured before the home one,
    // which is usually the large one: its list of items is then made to
    // hold them all and is never copied to grow.
    std::vector<std::pair<TrashLocation, Measured>> others;
    int64_t othersSkipped = 0;
    size_t otherItems = 0;
    for (const std::string& top : options.topDirectories) {
        for (TrashLocation& location : locationsOn(top, options.uid)) {
            cancellation.throwIfCancelled();
            if (!firstVisit(location.root)) {
                continue;
            }
            Measured measured;
            try {
                measured = measureFiles(options, location.root, 0, cancellation);
            } catch (const EngineError&) {
                measured.unreadable = true;
            }
            if (!measured.found || measured.excluded || measured.unreadable) {
                othersSkipped = saturatingAdd(othersSkipped, int64_t{1});
                continue;
            }
            otherItems += measured.items.size();
            others.emplace_back(std::move(location), std::move(measured));
        }
    }

    auto add = [&](TrashLocation location, Measured measured) {
        report.skipped = saturatingAdd(report.skipped, measured.skipped);
        report.locations.push_back({std::move(location), measured.filesFolder});
        collectItems(report, report.locations.size() - 1, std::move(measured), cancellation);
    };
    if (!options.homeTrash.empty()) {
        Measured home;
        try {
            home = measureFiles(options, options.homeTrash, otherItems, cancellation);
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
        if (home.found && homeFirst) {
            const std::string top = FreedesktopTrash::mountTopDirectory(
                paths::realPathOrSame(options.homeTrash));
            add({options.homeTrash, top, true}, std::move(home));
        }
    }
    report.skipped = saturatingAdd(report.skipped, othersSkipped);
    if (report.items.capacity() < report.items.size() + otherItems) {
        report.items.reserve(report.items.size() + otherItems);
    }
    for (auto& [location, measured] : others) {
        add(std::move(location), std::move(measured));
    }
    return report;
}

}  // namespace TrashInventory

}  // namespace diskcore
