// SPDX-License-Identifier: MIT
// Measures what the user's freedesktop Trash holds on every local volume,
// changing nothing but removing the records a killed cleanup of this program
// wrote ahead and never used (FreedesktopTrash::dropUnusedRecordsAhead).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/scan/DirectoryReader.h"
#include "diskcore/scan/NameArena.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/volumes/MountInfo.h"

namespace diskcore {

// One Trash folder: "$XDG_DATA_HOME/Trash", "$topdir/.Trash/$uid" or
// "$topdir/.Trash-$uid".
struct TrashLocation {
    std::string root;          // the Trash folder (its files/ holds the items)
    std::string topDirectory;  // relative Paths of its records start here
    bool isHome = false;
};

// One item directly in a Trash's files/ folder. Its texts are views into
// the report's texts (the names read in files/, the original paths of the
// records), valid while the report or a copy of it lives.
struct TrashItem {
    uint32_t location = 0;  // index into TrashInventoryReport::locations
    bool isDirectory = false;
    std::string_view name;  // its name in files/
    // From its .trashinfo; absent when the record is missing or invalid.
    std::optional<std::string_view> originalPath;
    std::optional<Date> deletionDate;
    int64_t allocatedBytes = 0;

    // The last component of the original path, else the name in files/.
    std::string_view originalName() const;
};

// A Trash folder as measured, entry by entry: each item's size is what a
// scan of its files/ would give it (hard links charged once, in the scan's
// order; skipped entries counted), but no tree of the items is built.
struct MeasuredTrash {
    TrashLocation location;
    // The folder of its items as a scan reaches it: location.root +
    // "/files", with the links above it resolved.
    std::string filesFolder;
};

struct TrashInventoryReport {
    std::vector<MeasuredTrash> locations;  // the home Trash first
    std::vector<TrashItem> items;          // per location, in a scan's order of names
    // Entries the scans skipped, plus every other volume's Trash that was
    // excluded or could not be read.
    int64_t skipped = 0;
    // The texts the items' views point into: the names read in files/ and
    // the records' original paths; copies of the report share them.
    std::vector<std::shared_ptr<NameArena>> texts;

    // Sum of the items' allocated bytes, saturating at the int64 maximum.
    int64_t allocatedBytes() const;
    // The path of the item in its Trash (…/files/name); its bare name when
    // it belongs to no measured location.
    std::string trashedPath(const TrashItem& item) const;
    // Where the item came from, else trashedPath: the path to show for it.
    std::string shownPath(const TrashItem& item) const;
    // Appends `item` with copies of `name` and `originalPath` (in place of
    // the item's own views) kept in the report's texts: for reports made by
    // hand. Returns the appended item.
    TrashItem& add(TrashItem item, std::string_view name,
                   std::optional<std::string_view> originalPath = std::nullopt);
};

struct TrashInventoryOptions {
    std::string homeTrash;                    // "$XDG_DATA_HOME/Trash"
    std::vector<std::string> topDirectories;  // other volumes to look on
    uid_t uid = 0;
    std::vector<std::string> excludedFolders;  // the owner's, as kept
    DirectoryReaderFactory readerFactory;      // test seam; empty for the real one

    // The user's Trash: the home trash of the environment, the real uid and
    // the top directories of this machine's user volumes (trashTopDirectories
    // of /proc/self/mountinfo; none when it cannot be read).
    static TrashInventoryOptions standard(std::vector<std::string> excludedFolders);
};

namespace TrashInventory {

constexpr std::string_view kDomain = "TrashInventory";
constexpr std::string_view kExcluded = "Home Trash is excluded by your folder settings.";
constexpr std::string_view kUnreadable =
    "Home Trash could not be read. Review it in the file manager.";
// "Home Trash could not be read: " + the description of the failure.
std::string unreadableMessage(std::string_view description);

// The mount points of `table` that may hold a Trash of the user's: user
// volumes (SystemInventory::isUserVolume) on a block device ("/dev/…"
// source), without network and FUSE mounts, which are never touched (a dead
// one would hang). A mount point listed twice counts once. Pure.
std::vector<std::string> trashTopDirectories(const std::vector<MountEntry>& table);

// The Trash folders of `uid` on the volume at `top` that the mover would
// also accept: "$top/.Trash/$uid" inside a real, sticky ".Trash", then
// "$top/.Trash-$uid"; each a private folder of `uid` (see TrashFolderChecks)
// with a private files/ folder, all opened without following links. Nothing
// is created. An unusable or missing one is left out. Any thread.
std::vector<TrashLocation> locationsOn(const std::string& top, uid_t uid);

// Measures every Trash and lists the home one first, then the others in
// order (a folder met twice, by device and inode, counts once; the others
// are measured before the home one, whose list of items is then made to
// hold them all). A home Trash not created
// yet measures empty and nothing is created. Blocks; run it on a worker.
// The records of a large Trash are read by up to eight threads of its own
// (no more than the process's cores), joined before it returns.
//
// Throws EngineError of domain kDomain, code 1, when the home Trash cannot be
// measured, with kExcluded (it lies in an excluded folder), kUnreadable (its
// files/ cannot be listed, or is not a folder at all) or unreadableMessage
// (anything else), and CancelledError when `cancellation` is set. Any other volume's Trash that
// is excluded or cannot be read adds one to `skipped` and is left out.
TrashInventoryReport measure(const TrashInventoryOptions& options,
                             const CancellationToken& cancellation);

}  // namespace TrashInventory

}  // namespace diskcore
