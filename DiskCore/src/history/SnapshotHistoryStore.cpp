// SPDX-License-Identifier: MIT
#include "diskcore/history/SnapshotHistoryStore.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "history/HistoryFolder.h"
#include "history/HistoryStoreSteps.h"

namespace diskcore {

using namespace historystore;

// Keeps scans as JSON records in one history folder: saves them, lists them newest first, picks
// those beyond a per-root retention count, and moves a record with its companions to the Trash.
// The save time and the id are both written into the file name, so load() can order files and
// trash() can find one without opening any record. Saving, loading and trashing standardise the
// folder path, open it as a verified directory and then look at its files through that descriptor;
// the moves to the Trash go by joined path.
EngineError SnapshotHistoryStore::error(std::string_view message) {
    return EngineError(std::string(kDomain), 1, std::string(message));
}

std::string SnapshotHistoryStore::recordFileName(Date savedAt, const Uuid& id) {
    // Whole microseconds, cut towards zero: 1.5 seconds becomes 1500000.
    const double micros = std::trunc(savedAt.unixSeconds() * 1e6);
    // The upper bound is 2^63 and is itself refused, because a double can hold it but int64_t
    // cannot; without this test the cast below would be undefined for such values, for NaN and for
    // infinities.
    if (!std::isfinite(micros) || micros < -9223372036854775808.0 ||
        micros >= 9223372036854775808.0) {
        throw EngineError::posix(EINVAL);
    }
    char digits[32];
    // Zero padding to 20 characters makes names of non-negative times sort as text in time order:
    // 1500000 becomes 00000000000001500000. The longest int64_t, a sign and 19 digits, also takes
    // 20, so the buffer suffices.
    std::snprintf(digits, sizeof digits, "%020lld", static_cast<long long>(micros));
    return std::string(digits) + "-" + id.text() + ".json";
}

std::optional<std::pair<int64_t, Uuid>> SnapshotHistoryStore::filenameIdentity(
    std::string_view name) {
    std::string_view extension = extensionOf(name);
    // Setting bit 0x20 lower-cases an ASCII letter, so "JSON" and "Json" are accepted as well.
    if (extension.size() != 4 || (extension[0] | 0x20) != 'j' || (extension[1] | 0x20) != 's' ||
        (extension[2] | 0x20) != 'o' || (extension[3] | 0x20) != 'n') {
        return std::nullopt;
    }
    std::string_view stem = name.substr(0, name.size() - extension.size() - 1);
    // Counted from the end: 36 characters of id, the dash before it, and at least one character of
    // time give the minimum of 38. The dash is found from the back because a negative time starts
    // with one of its own.
    if (stem.size() < 38 || stem[stem.size() - 37] != '-') {
        return std::nullopt;
    }
    auto id = Uuid::parse(stem.substr(stem.size() - 36));
    std::string_view number = stem.substr(0, stem.size() - 37);
    if (!id || number.empty()) {
        return std::nullopt;
    }
    // from_chars() reads a minus sign but no plus sign, so one plus is dropped here. The test for
    // a following minus keeps "+-5" from being read as -5.
    if (number.front() == '+') {
        number.remove_prefix(1);
        if (number.empty() || number.front() == '-') {
            return std::nullopt;
        }
    }
    int64_t timestamp = 0;
    auto [end, status] = std::from_chars(number.data(), number.data() + number.size(), timestamp);
    // The number must be used up to its last character: "12x" stops early and is refused, as is a
    // value too large for int64_t.
    if (status != std::errc() || end != number.data() + number.size()) {
        return std::nullopt;
    }
    return std::make_pair(timestamp, *id);
}

std::string SnapshotHistoryStore::defaultDirectory() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    // A relative or empty XDG_DATA_HOME is ignored in favour of .local/share below the home
    // folder.
    std::string base = dataHome && dataHome[0] == '/'
                           ? std::string(dataHome)
                           : paths::appending(paths::homeDirectory(), ".local/share");
    return paths::appending(paths::appending(base, "Zizarer"), "Scan History");
}

SavedScanSnapshot SnapshotHistoryStore::save(const ScanResult& scan, const std::string& folderPath,
                                             Date savedAt, bool includeFileIndex,
                                             const CancellationToken& cancel, FileLayer& layer,
                                             TrashMover* sweepTrash) {
    const std::string directory = paths::standardized(folderPath);
    prepareDirectory(directory);
    UniqueFd folder = openVerifiedDirectory(directory, layer);
    // The sweep runs before this save has written a companion or a record, so it cannot meet the
    // files of the save in progress.
    sweepOrphans(layer, folder.get(), directory,
                 sweepTrash ? *sweepTrash : FreedesktopTrash::standard(),
                 static_cast<int64_t>(std::floor(Date::now().unixSeconds())));

    SavedScanSnapshot record(Uuid::random(), savedAt, SnapshotArchive::compact(scan));
    SnapshotArchive::validate(record.scan, kRecordNodeLimit);
    const std::string recordName = recordFileName(savedAt, record.id);
    std::string encoded = record.encode();
    // Checked before the companions are written, so a record that is already too large fails
    // without that work.
    if (encoded.size() > kRecordByteLimit) {
        throw error(kRecordTooLarge);
    }

    SaveCleanup cleanup(layer, folder.get(), record.id);
    if (includeFileIndex) {
        const int64_t budget =
            companionBudget(layer, folder.get(), static_cast<int64_t>(encoded.size()));
        writeCompanions(record, scan, folder.get(), budget, cancel, layer);
        // Encoded again so that the text matches the record as writeCompanions() leaves it; the
        // size limit then applies to this new text.
        encoded = record.encode();
        if (encoded.size() > kRecordByteLimit) {
            throw error(kRecordTooLarge);
        }
    }
    // The last point at which cancelling stops the save: publishRecord() is not given the token.
    cancel.throwIfCancelled();
    publishRecord(layer, folder.get(), cleanup, encoded, recordName);
    return record;
}

SnapshotHistoryListing SnapshotHistoryStore::load(const std::string& folderPath, FileLayer& layer) {
    // Standardised, so that a trailing "/" cannot make lstat follow a link.
    const std::string directory = paths::standardized(folderPath);
    SnapshotHistoryListing listing;
    struct stat status {};
    // A folder that cannot be examined, such as one not created yet, gives an empty listing and no
    // error.
    if (::stat(directory.c_str(), &status) != 0) {
        return listing;
    }
    UniqueFd folder = openVerifiedDirectory(directory, layer);
    std::vector<std::string> names = listNames(layer, folder.get());
    std::vector<std::pair<int64_t, std::string>> visible;
    for (std::string& name : names) {
        if (!name.empty() && name.front() != '.') {
            auto identity = filenameIdentity(name);
            // A name without a readable time gets the lowest value, so it sorts last and is the
            // first to be cut by the limit, but it is still read if there is room.
            visible.emplace_back(identity ? identity->first : INT64_MIN, std::move(name));
        }
    }
    std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) {
        return a.first != b.first ? a.first > b.first : a.second > b.second;
    });
    // Cut before reading, so the limit bounds the files opened; unreadable ones use up places too.
    if (visible.size() > kListingLimit) {
        listing.limitReached = true;
        visible.resize(kListingLimit);
    }
    for (const auto& [timestamp, name] : visible) {
        try {
            listing.snapshots.push_back(readRecord(layer, folder.get(), name));
        } catch (const std::exception&) {
            // Counted, never returned: the listing shows what it could read.
            ++listing.unreadableCount;
        }
    }
    // The time in the file name only chose which files to read; the final order is taken from the
    // records themselves.
    sortNewestFirst(listing.snapshots);
    return listing;
}

std::vector<SavedScanSnapshot> SnapshotHistoryStore::excessSnapshots(
    const std::vector<SavedScanSnapshot>& snapshots, int64_t retainingPerRoot) {
    std::vector<SavedScanSnapshot> excess;
    // A retention count outside the allowed range selects nothing, so a bad setting cannot mark
    // scans for removal.
    if (retainingPerRoot < kMinimumRetention || retainingPerRoot > kMaximumRetention) {
        return excess;
    }
    std::map<std::string, std::vector<const SavedScanSnapshot*>> groups;
    for (const SavedScanSnapshot& snapshot : snapshots) {
        groups[snapshot.scan.rootPath].push_back(&snapshot);
    }
    std::vector<const SavedScanSnapshot*> selected;
    for (auto& [root, group] : groups) {
        std::sort(group.begin(), group.end(),
                  [](const auto* a, const auto* b) { return isNewerFirst(*a, *b); });
        // The group is newest first, so the scans to keep are at the front: keeping n of n + 2
        // selects indexes n and n + 1.
        for (size_t i = static_cast<size_t>(retainingPerRoot); i < group.size(); ++i) {
            selected.push_back(group[i]);
        }
    }
    // Oldest first across all roots; the stable sort leaves scans of equal time in their group
    // order.
    std::stable_sort(selected.begin(), selected.end(),
                     [](const auto* a, const auto* b) { return a->savedAt < b->savedAt; });
    for (const SavedScanSnapshot* snapshot : selected) {
        excess.push_back(*snapshot);
    }
    return excess;
}

void SnapshotHistoryStore::trash(const Uuid& id, const std::string& folderPath,
                                 TrashMover& moveToTrash, FileLayer& layer) {
    const std::string directory = paths::standardized(folderPath);
    UniqueFd folder = openVerifiedDirectory(directory, layer);
    std::vector<std::string> names = listNames(layer, folder.get());
    // The id is taken from the file name, so a record whose contents cannot be read can still be
    // moved to the Trash.
    auto record = std::find_if(names.begin(), names.end(), [&](const std::string& name) {
        auto identity = filenameIdentity(name);
        return identity && identity->second == id;
    });
    if (record == names.end()) {
        throw error(kUnavailable);
    }
    // The record goes first: interrupted after it, the history no longer
    // lists the scan, and the companions left behind belong to no record, so
    // the next save sweeps them into the Trash too. The other way round, an
    // interruption left a listed scan whose index was already in the Trash.
    struct stat status {};
    std::optional<FileIdentity> identity;
    // If this fails the record is still handed over, without an identity; a companion that fails
    // the same test below is skipped, since a scan saved without a file index has none.
    if (layer.statAt(folder.get(), *record, status) == 0) {
        identity = FileIdentity{status.st_dev, status.st_ino};
    }
    moveToTrash.moveToTrash(historyfolder::join(directory, *record), identity);
    for (const std::string& companion :
         {ScanFileIndex::fileName(id), ScanTreeArchive::fileName(id)}) {
        struct stat companionStatus {};
        if (layer.statAt(folder.get(), companion, companionStatus) == 0) {
            moveToTrash.moveToTrash(historyfolder::join(directory, companion),
                                    FileIdentity{companionStatus.st_dev, companionStatus.st_ino});
        }
    }
}

void SnapshotHistoryStore::trash(const Uuid& id, const std::string& directory) {
    trash(id, directory, FreedesktopTrash::standard());
}

}  // namespace diskcore
