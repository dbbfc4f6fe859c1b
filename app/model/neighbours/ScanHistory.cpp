// SPDX-License-Identifier: MIT
#include "model/neighbours/ScanHistory.h"

#include <dirent.h>
#include <sys/stat.h>

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/ScanJson.h"

namespace zizarer {
namespace {

// Keeps saved scans as files in one folder: a compact JSON record per scan and, on request, a
// second file holding the whole tree. Saving writes the tree before the record, so a record
// claiming a tree is published only after that tree was written. Listing reads just the compact
// records, which keeps it cheap, and the tree is decoded only when one snapshot is reopened. The
// record's id links the two files, because both names are built from it.
constexpr size_t kRecordLimit = 8u << 20;
// The shift is done in size_t because 2 << 30 does not fit a 32-bit int. The result is 2 GiB.
constexpr size_t kTreeLimit = size_t{2} << 30;
constexpr std::string_view kTreeSuffix = ".tree.json";

diskcore::EngineError historyError(std::string message) {
    return diskcore::EngineError("SnapshotHistory", 1, std::move(message));
}

bool endsWith(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Reduces a scan to its root and direct children, renumbered so that each id equals its position
// in the new node list. If the root's children are 5 and 9, they become 1 and 2, and the root's
// child list becomes {1, 2}. A scan without nodes keeps only its metadata.
diskcore::ScanResult compactCopy(const diskcore::ScanResult& scan) {
    diskcore::ScanResult out;
    out.rootPath = scan.rootPath;
    out.started = scan.started;
    out.elapsed = scan.elapsed;
    out.processDiskReadBytes = scan.processDiskReadBytes;
    out.skipped = scan.skipped;
    if (scan.nodes.empty()) {
        return out;
    }
    auto root = scan.record(0);
    auto children = root.children;
    root.children.clear();
    for (size_t i = 0; i < children.size(); ++i) {
        root.children.push_back(static_cast<int64_t>(i + 1));
    }
    out.append(root);
    for (size_t i = 0; i < children.size(); ++i) {
        auto child = scan.record(children[i]);
        child.id = static_cast<int64_t>(i + 1);
        child.parent = 0;
        // Grandchildren are not copied, so keeping their ids would leave references to nodes
        // absent from the compact scan.
        child.children.clear();
        out.append(child);
    }
    return out;
}

std::string treePath(const std::string& directory, const std::string& id) {
    return diskcore::paths::appending(directory, id + std::string(kTreeSuffix));
}

// The nested scan is turned back into text because its decoder takes a string. The last three
// fields are optional, so a record lacking them still decodes.
SavedScanSnapshot decodeRecord(const std::string& text) {
    auto object = diskcore::json::parse(text);
    SavedScanSnapshot record;
    record.id = diskcore::json::requireString(object, "id");
    record.savedAt = diskcore::json::requireDate(object, "savedAt");
    record.scan = diskcore::scanjson::decodeScanResult(diskcore::json::require(object, "scan").dump());
    record.fileIndexVersion = diskcore::json::optionalInt64(object, "fileIndexVersion");
    record.fullTreeVersion = diskcore::json::optionalInt64(object, "fullTreeVersion");
    record.archivalWarning = diskcore::json::optionalString(object, "archivalWarning");
    return record;
}

}  // namespace

namespace SnapshotHistoryStore {

std::string defaultDirectory() {
    const char* data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, as the XDG base directory specification requires, and
    // the home folder default is used instead.
    std::string base = data && *data == '/' ? std::string(data)
                                            : diskcore::paths::appending(diskcore::paths::homeDirectory(), ".local/share");
    return diskcore::paths::appending(base, "Zizarer/Scan History");
}

SavedScanSnapshot save(const diskcore::ScanResult& scan, const std::string& directory, diskcore::Date savedAt,
                       bool includeFileIndex) {
    diskcore::files::createDirectories(directory, 0700);
    SavedScanSnapshot record;
    record.id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    record.savedAt = savedAt;
    record.scan = compactCopy(scan);
    if (includeFileIndex) {
        // A failed tree write does not fail the save. The summary is still stored, fullTreeVersion
        // stays empty so that read() refuses the snapshot, and the warning travels with the
        // record.
        try {
            diskcore::files::writeAtomically(treePath(directory, record.id), diskcore::scanjson::encode(scan),
                                             diskcore::files::Publish::NoReplace);
            record.fullTreeVersion = 1;
        } catch (const diskcore::EngineError& error) {
            record.archivalWarning =
                std::string("Summary saved; file comparisons and reopening the full map are unavailable. ") +
                error.message();
        }
    }
    nlohmann::json object;
    object["id"] = record.id;
    object["savedAt"] = diskcore::json::dateValue(record.savedAt);
    object["scan"] = nlohmann::json::parse(diskcore::scanjson::encode(record.scan));
    diskcore::json::setOptional(object, "fileIndexVersion", record.fileIndexVersion);
    diskcore::json::setOptional(object, "fullTreeVersion", record.fullTreeVersion);
    diskcore::json::setOptional(object, "archivalWarning", record.archivalWarning);
    std::string text = diskcore::json::dump(object);
    // load() reads records under the same limit, so a larger one is refused here rather than
    // written and then found unreadable.
    if (text.size() > kRecordLimit) {
        throw historyError("Compact snapshot exceeds the history file limit.");
    }
    diskcore::files::writeAtomically(diskcore::paths::appending(directory, record.id + ".json"), text,
                                     diskcore::files::Publish::NoReplace);
    return record;
}

SnapshotHistoryListing load(const std::string& directory) {
    SnapshotHistoryListing listing;
    struct stat info {};
    // lstat does not follow a link, so a symbolic link at this path is reported as not being a
    // directory even when it points to one.
    if (::lstat(directory.c_str(), &info) != 0) {
        if (errno == ENOENT) {
            return listing;
        }
        throw diskcore::EngineError::posix(errno, directory);
    }
    if (!S_ISDIR(info.st_mode)) {
        throw historyError("Snapshot history location is not a regular directory.");
    }
    DIR* folder = ::opendir(directory.c_str());
    if (!folder) {
        throw diskcore::EngineError::posix(errno, directory);
    }
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(folder)) {
        std::string name = entry->d_name;
        // Tree files also end in ".json", so they must be excluded explicitly or each would be
        // tried as a record.
        if (endsWith(name, ".json") && !endsWith(name, kTreeSuffix) && name[0] != '.') {
            names.push_back(name);
        }
    }
    ::closedir(folder);
    // readdir gives no guaranteed order. Sorting first makes the cut below pick the same files for
    // the same folder contents. With 513 names, one is dropped and limitReached is set; with
    // exactly 512 it is not.
    std::sort(names.begin(), names.end());
    if (names.size() > 512) {
        listing.limitReached = true;
        names.resize(512);
    }
    for (const auto& name : names) {
        try {
            auto record = decodeRecord(
                diskcore::files::readRegularFile(diskcore::paths::appending(directory, name), kRecordLimit));
            // The id, not the file name, later locates the tree file, so a renamed or copied
            // record is counted as unreadable instead of being listed under another record's id.
            if (record.id + ".json" != name) {
                throw historyError("Snapshot identity does not match its filename.");
            }
            listing.snapshots.push_back(std::move(record));
        } catch (const diskcore::EngineError&) {
            // One bad record does not hide the others; it is only counted.
            listing.unreadableCount += 1;
        }
    }
    // excessSnapshots() depends on this newest-first order. The id breaks ties so that equal dates
    // still sort the same way.
    std::sort(listing.snapshots.begin(), listing.snapshots.end(), [](const auto& a, const auto& b) {
        return a.savedAt != b.savedAt ? a.savedAt > b.savedAt : a.id < b.id;
    });
    return listing;
}

// Counts snapshots per root path and collects those past the limit, so the input must be newest
// first, as load() returns it. With a limit of 7 and nine snapshots of one root, the eighth and
// ninth are collected, then reversed so the oldest comes first.
std::vector<SavedScanSnapshot> excessSnapshots(const std::vector<SavedScanSnapshot>& snapshots,
                                               int64_t retainingPerRoot) {
    std::vector<SavedScanSnapshot> excess;
    if (retainingPerRoot < 7 || retainingPerRoot > 30) {
        return excess;
    }
    std::map<std::string, int64_t> kept;
    for (const auto& snapshot : snapshots) {
        if (++kept[snapshot.scan.rootPath] > retainingPerRoot) {
            excess.push_back(snapshot);
        }
    }
    std::reverse(excess.begin(), excess.end());
    return excess;
}

void trash(const std::string&, const std::string&) {
    throw historyError("Moving saved scans to the Trash is not available yet.");
}

}  // namespace SnapshotHistoryStore

namespace ScanTreeArchive {

diskcore::ScanResult read(const SavedScanSnapshot& snapshot, const std::string& directory,
                          const diskcore::CancellationToken& cancel) {
    cancel.throwIfCancelled();
    // An empty version also compares unequal to 1, so records saved without a tree stop here
    // before any file is opened.
    if (snapshot.fullTreeVersion != 1) {
        throw diskcore::EngineError("ScanTreeArchive", 1,
                                    "This older snapshot contains a summary only. Run a new scan to save its full tree.");
    }
    std::string text;
    try {
        text = diskcore::files::readRegularFile(treePath(directory, snapshot.id), kTreeLimit);
    } catch (const diskcore::EngineError&) {
        throw diskcore::EngineError("ScanTreeArchive", 1, "The saved scan tree is unavailable.");
    }
    cancel.throwIfCancelled();
    diskcore::ScanResult scan;
    try {
        scan = diskcore::scanjson::decodeScanResult(text);
    } catch (const diskcore::EngineError&) {
        throw diskcore::EngineError("ScanTreeArchive", 1, "Invalid saved scan tree.");
    }
    // Root path and start time tie the tree to its record. A tree that decodes properly but comes
    // from another scan, or has no nodes, is rejected.
    if (scan.rootPath != snapshot.scan.rootPath || scan.started != snapshot.scan.started || scan.nodes.empty()) {
        throw diskcore::EngineError("ScanTreeArchive", 1, "Invalid saved scan tree.");
    }
    cancel.throwIfCancelled();
    return scan;
}

}  // namespace ScanTreeArchive

}  // namespace zizarer
