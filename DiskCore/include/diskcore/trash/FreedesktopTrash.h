// SPDX-License-Identifier: MIT
// Moving items to the freedesktop.org Trash.
#pragma once

#include <sys/types.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore {

struct FreedesktopTrashOptions {
    // The home trash ("$XDG_DATA_HOME/Trash"); empty for none, so that every
    // item goes to the trash of its own mount.
    std::string homeTrash;
    uid_t uid = 0;
    // The top directory (mount point) of the mount holding an existing,
    // fully resolved directory.
    std::function<std::string(const std::string& realDirectory)> topDirectory;
    // The clock of the DeletionDate.
    std::function<Date()> now;
    FileLayer* layer = nullptr;  // the system layer when null
    // A batch that prepare() writes ahead with at most this many records is
    // made durable by an fsync of each record and then of the info folder
    // instead of one syncfs: a syncfs also waits for everything else that
    // is dirty on the file system, which on a disk other programs write to
    // takes up to a second however few the records. 0: always one syncfs.
    size_t syncEachUpTo = 0;
    // How much written data the system holds that has not reached its disks
    // yet, or nothing when that is not known. A larger batch of at most
    // syncEachWhileUnwrittenUpTo records, too, is synced record by record
    // (on several threads) when this is over kUnwrittenPerRecord for each
    // of its records: the one syncfs would write all of that first. Larger
    // batches keep the syncfs, which then leaves little unwritten for the
    // rest of a long run. Null: a larger batch always takes the syncfs.
    std::function<std::optional<uint64_t>()> unwrittenBytes;
    size_t syncEachWhileUnwrittenUpTo = 1024;
};

// The Trash of the freedesktop.org specification. The item's volume is the
// device of the folder that holds it, as opened (on an overlay whose layers
// lie on other devices a file reports its layer's device, its folder the
// overlay's); it chooses the Trash before anything is created, so only the
// Trash that is used is ever created. An item on the device of the home trash
// moves to "$XDG_DATA_HOME/Trash/files" with its
// "info/<name>.trashinfo"; an item on another mount moves to
// "$topdir/.Trash/$uid" (only when ".Trash" is a real, sticky directory and
// "$uid" inside it is ours) or else to "$topdir/.Trash-$uid" (created 0700
// when missing; refused when it is a symbolic link, not ours, or writable by
// others). The .trashinfo is written first, exclusively, under a free name
// (a taken name gets ".2", ".3"...); then the item moves by renameat within
// its file system (when the home trash answers EXDEV, the item's own mount
// trash is tried; never a copy). Where the file system does not support
// RENAME_NOREPLACE, a file is linked into the Trash (a link never replaces)
// and then unlinked from its folder, and a folder is refused with
// kFolderNeedsNoReplace: nothing is ever renamed onto a name that may exist.
// An item with a mount point at or below it (/proc/self/mountinfo as it is
// at the moment of the move; see MountInfo::mountsAtOrBelow) is refused with a
// sentence naming the mount, since emptying the Trash would delete the
// mounted volume's files. A name longer than the Trash allows is shortened
// at a character boundary, or by bytes when it is not valid UTF-8. Every
// step acts through directory descriptors opened without following links,
// and the moved item's device and inode are compared with those checked
// before (on an overlay, where a copy-up gives a file new ones, its type,
// size and modification time instead); when they differ the item is moved
// back under RENAME_NOREPLACE. A failure leaves the item in place and removes
// the reserved .trashinfo, except where moving back fails
// (leftInTrashMessage): nothing is ever deleted or copied.
//
// A run that moves many items announces them with prepare(): their
// .trashinfo records are written ahead, in the home trash only, and made
// durable together (one syncfs; where it fails, or for a batch of at most
// syncEachUpTo records, each record and then the info folder synced); the
// descriptors of the home trash, of the folders the
// items lie in (opened without links; a move uses one after a stat of its
// path shows the same folder, and walks the path again after the move), and
// a MountTableWatch that reads the mount table again only when the kernel
// reports a change, are kept until release(). A move that finds a record
// prepared for its item (same path value, less than kPreparedAge old)
// renames the item under that record's name and leaves the sync of files/ to
// release(); so a record is always
// durable before its item is renamed, and a crash leaves at worst a record
// without an item (the item still in its place), never an item without its
// record. No record is written ahead under a name files/ holds. Records
// nobody used are removed by release(), and those of a run killed before
// its release() by the next run or Trash read (dropUnusedRecordsAhead).
//
// Errors: EngineError of domain "Trash", code 1, with the sentences below, or
// POSIX errors naming the path. Holds its options and the prepared records
// (behind a lock): any thread may call it; two moves of one item race safely
// (the second finds nothing to move).
class FreedesktopTrash : public TrashMover {
public:
    static constexpr std::string_view kDomain = "Trash";
    static constexpr std::string_view kRefused = "This item cannot be moved to the Trash.";
    static constexpr std::string_view kChanged =
        "The item changed before it could be moved to the Trash.";
    static constexpr std::string_view kNoFreeName = "The Trash has no free name for this item.";
    static constexpr std::string_view kFolderNeedsNoReplace =
        "This file system cannot move a folder into the Trash without the risk of replacing "
        "another item there, so the folder was left in place.";

    // "No usable Trash folder exists at <trash>, so the item was left in
    // place.": the Trash the item's volume would use cannot be used.
    static std::string noTrashMessage(std::string_view trash);

    // "The item changed while it was moved to the Trash and its name was
    // taken before it could be put back, so it was left in the Trash at
    // <path in files/>.": the check after the move failed and moving it back
    // failed too. Unlike every other error, something was moved: what lies
    // in the Trash (with its record) is whatever held the item's name at the
    // move. Thrown with code kLeftInTrashCode.
    static std::string leftInTrashMessage(std::string_view trashPath);
    static constexpr int kLeftInTrashCode = 2;

    // True for the error above (as caught, or as an exception_ptr of a job).
    static bool leftInTrash(const EngineError& error) {
        return error.domain() == kDomain && error.code() == kLeftInTrashCode;
    }
    static bool leftInTrash(const std::exception_ptr& error);

    // The longest a prepared record is used after it was written (its
    // DeletionDate is the time it was written).
    static constexpr double kPreparedAge = 10.0;  // seconds

    explicit FreedesktopTrash(FreedesktopTrashOptions options);
    ~FreedesktopTrash() override;
    FreedesktopTrash(FreedesktopTrash&&) noexcept;

    // The syncEachUpTo of the user's Trash: a cleanup run's first batch of
    // records (64) costs 64 small fsyncs (about 25 ms here) rather than a
    // syncfs that waits for other programs' writes.
    static constexpr size_t kSyncEachUpTo = 64;
    // A syncfs that writes this much of other programs' data takes about
    // as long as syncing one record on its own among several threads does
    // (about 0.13 ms each here, against disks writing some 500 MB/s).
    static constexpr uint64_t kUnwrittenPerRecord = 64 * 1024;

    // The system's written data not yet on its disks: the Dirty and
    // Writeback amounts of /proc/meminfo, in bytes; nothing when unreadable.
    static std::optional<uint64_t> systemUnwrittenBytes();

    // The user's Trash: the home trash of the environment, the real uid,
    // mount points found by mountTopDirectory, the system clock, records of
    // batches of at most kSyncEachUpTo synced one by one.
    static FreedesktopTrash& standard();

    std::string moveToTrash(const std::string& path,
                            std::optional<FileIdentity> expected = std::nullopt) override;
    void prepare(const std::vector<std::string>& paths) override;
    void release() override;
    // In the home trash: every "info/<name>.trashinfo" older than
    // kOrphanRecordAge whose "files/<name>" does not exist is unlinked. The
    // trashes of other mounts are left alone.
    void dropOrphanRecords() override;

    static constexpr int64_t kOrphanRecordAge = 10 * 60;  // seconds

    // Removes the records that runs which ended without release() (killed)
    // wrote ahead in the home trash `homeTrash` of `uid` and no move used,
    // whatever their age: each run lists its records, before it creates
    // them, in a locked file of its own beside the home trash
    // ("<parent of homeTrash>/Zizarer/TrashRecordsAhead"); a list nobody
    // holds any more is read, every record it names whose item is not in
    // files/ and whose content is the listed text (or a beginning of it,
    // an empty record included) is unlinked, and the list goes. Records of
    // other tools and of runs under way are never touched. The first
    // prepare() of a run and every read of the Trash (TrashInventory) call
    // it. Never throws. `layer`: the system layer when null.
    static void dropUnusedRecordsAhead(const std::string& homeTrash, uid_t uid, FileLayer* layer = nullptr);

    // "$XDG_DATA_HOME/Trash" (an absolute XDG_DATA_HOME), else
    // "~/.local/share/Trash".
    static std::string homeTrashDirectory();

    // The mount point holding `realDirectory`: the nearest ancestor (or the
    // directory itself) that statx marks as a mount root, or, where the
    // kernel does not report that, the highest ancestor on the same device.
    static std::string mountTopDirectory(const std::string& realDirectory);

    // The .trashinfo text for an item at `path` (absolute, or relative to the
    // trash's top directory) moved at `deletion` (written in local time).
    static std::string trashInfo(std::string_view path, Date deletion);

    // `path` with every byte but ASCII letters, digits, "-_.!~*'()" and "/"
    // written as %XX.
    static std::string percentEncoded(std::string_view path);

private:
    // Whether a syncfs for `records` records would first write much other data.
    bool muchElseUnwritten(size_t records) const;
    struct TrashFolder;
    struct Item;
    struct Reservation;
    struct Batch;
    struct PreparedFolder;
    struct Planned;
    // Appends the records `planned` is about to create to this run's list,
    // made at the run's first call. False when there is no list or it
    // cannot be written.
    bool listAhead(const std::vector<Planned>& planned);
    enum class Placement { moved, nameTaken, otherDevice };
    void keepFolder(const std::string& path, UniqueFd fd, const struct stat& status,
                    const std::string& resolved);
    // The kept folder at `path`, while the path still leads to it.
    std::shared_ptr<const PreparedFolder> preparedFolder(const std::string& path) const;
    std::optional<dev_t> homeTrashDevice() const;
    TrashFolder openHomeTrash() const;
    TrashFolder openTopTrash(const std::string& top) const;
    std::optional<std::string> moveInto(const TrashFolder& trash, const Item& item,
                                        const std::string& pathValue) const;
    Placement placeWithInfo(const TrashFolder& trash, const Item& item,
                            const std::string& candidate, const std::string& infoName) const;
    std::optional<Reservation> takeReservation(const std::string& standardPath);
    int placeInTrash(const TrashFolder& trash, const Item& item,
                     const std::string& candidate) const;
    FileLayer& layer() const { return *m_options.layer; }

    FreedesktopTrashOptions m_options;
    std::unique_ptr<Batch> m_batch;
};

}  // namespace diskcore
