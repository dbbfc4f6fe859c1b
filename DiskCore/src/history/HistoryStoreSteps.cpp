// SPDX-License-Identifier: MIT
#include "history/HistoryStoreSteps.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>
#include <initializer_list>
#include <optional>
#include <set>
#include <thread>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/Threads.h"
#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "history/CompanionFiles.h"
#include "history/HistoryFolder.h"
#include "history/UnicodeText.h"

namespace diskcore::historystore {

using Store = SnapshotHistoryStore;

// Carries out the stages of saving and reading records in the history folder. A record's
// companions are linked before the record itself, so until publishRecord() has linked it they
// belong to no record. SaveCleanup removes them when a save ends early, and sweepOrphans() moves
// old leftovers to the Trash. writeCompanions() shares one byte budget, of the kind
// companionBudget() computes, between index and tree. On the way back, readRecord() accepts a file
// only if its name, its content and the id inside agree.
std::string_view extensionOf(std::string_view name) {
    size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return {};
    }
    return name.substr(dot + 1);
}

// Whatever already exists at the path is left alone, even a plain file; openVerifiedDirectory() is
// the step that refuses it.
void prepareDirectory(const std::string& directory) {
    struct stat status {};
    if (::stat(directory.c_str(), &status) != 0) {
        files::createDirectories(directory, 0700);
    }
}

UniqueFd openVerifiedDirectory(const std::string& directory, FileLayer& layer) {
    struct stat link {};
    if (layer.statAt(AT_FDCWD, directory, link) != 0 || !S_ISDIR(link.st_mode)) {
        throw Store::error(Store::kNotDirectory);
    }
    UniqueFd folder(
        layer.openAt(AT_FDCWD, directory, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        // The path passed the check above, so these errors mean it was swapped for a file or a
        // link in between. They get the same message as a failed check; other errors keep their
        // errno.
        if (errno == ENOTDIR || errno == ELOOP) {
            throw Store::error(Store::kNotDirectory);
        }
        throw EngineError::posix(errno);
    }
    struct stat opened {};
    // Device and inode together identify the folder: a different directory put at the path between
    // the check and the open is refused.
    if (layer.fstat(folder.get(), opened) != 0 || opened.st_dev != link.st_dev ||
        opened.st_ino != link.st_ino) {
        throw Store::error(Store::kNotDirectory);
    }
    return folder;
}

std::vector<std::string> listNames(FileLayer& layer, int folderFd) {
    std::vector<std::string> names;
    if (layer.listAt(folderFd, names) != 0) {
        throw EngineError::posix(errno);
    }
    return names;
}

namespace {

// The ids of the records in `names`.
std::set<std::string> recordIDs(const std::vector<std::string>& names) {
    std::set<std::string> ids;
    for (const std::string& name : names) {
        if (auto identity = Store::filenameIdentity(name)) {
            ids.insert(identity->second.text());
        }
    }
    return ids;
}

// The upper-case id of a hidden store file ".<UUID><suffix>" with one of
// `suffixes`, or nothing.
std::optional<std::string> hiddenID(std::string_view name,
                                    std::initializer_list<std::string_view> suffixes) {
    // The dot and the 36 characters of the UUID take 37 places, so 38 is the shortest name that
    // has a suffix.
    if (name.size() < 38 || name.front() != '.') {
        return std::nullopt;
    }
    const std::string_view suffix = name.substr(37);
    // The whole rest of the name must match: ".index-tmp" is not taken for ".index".
    if (std::find(suffixes.begin(), suffixes.end(), suffix) == suffixes.end()) {
        return std::nullopt;
    }
    auto id = Uuid::parse(name.substr(1, 36));
    if (!id) {
        return std::nullopt;
    }
    // The parsed id is written out again, so its spelling matches the texts recordIDs() collects.
    return id->text();
}

}  // namespace

int64_t companionBudget(FileLayer& layer, int folderFd, int64_t recordBytes) {
    std::vector<std::string> names = listNames(layer, folderFd);
    const std::set<std::string> owners = recordIDs(names);
    int64_t records = 0;
    int64_t total = 0;
    for (const std::string& name : names) {
        std::string_view extension = extensionOf(name);
        if (extension == "json") {
            // Counted by extension alone and before the file is examined, so a json file whose
            // name is no valid record name still uses up one place of the record limit.
            ++records;
        } else if (extension == "index" || extension == "tree") {
            auto id = hiddenID(name, {".index", ".tree"});
            // Leftovers without a record are not charged, so a crashed save does not shrink the
            // room for later ones.
            if (!id || !owners.contains(*id)) {
                continue;
            }
        } else {
            continue;
        }
        struct stat status {};
        if (layer.statAt(folderFd, name, status) != 0 || !S_ISREG(status.st_mode)) {
            continue;
        }
        // Each size is held between 0 and the folder limit and so is the running total, so the sum
        // cannot overflow however large the reported sizes are.
        int64_t size = std::clamp<int64_t>(status.st_size, 0, Store::kFolderByteLimit);
        total = std::min(total + size, Store::kFolderByteLimit);
    }
    if (records >= Store::kRecordLimit) {
        throw Store::error(Store::kRecordLimitReached);
    }
    // The record about to be saved is not in the folder yet, so its size is taken off separately.
    int64_t budget = Store::kFolderByteLimit - total - recordBytes - Store::kFolderMargin;
    if (budget <= 0) {
        throw Store::error(Store::kStorageLimitReached);
    }
    return budget;
}

void sweepOrphans(FileLayer& layer, int folderFd, const std::string& directory, TrashMover& trash,
                  int64_t nowSeconds) {
    std::vector<std::string> names;
    // The sweep is optional work: if the folder cannot be listed, it ends quietly and leaves the
    // Trash untouched.
    if (layer.listAt(folderFd, names) != 0) {
        return;
    }
    const std::set<std::string> owners = recordIDs(names);
    for (const std::string& name : names) {
        auto id = hiddenID(name, {".index", ".tree", ".tmp", ".index-tmp", ".tree-tmp"});
        if (!id || owners.contains(*id)) {
            continue;
        }
        struct stat status {};
        // A running save also has companions without a record, and only their age tells them from
        // leftovers. With nowSeconds 10000 the bound is 9400: a file modified at 9401 stays, one
        // at 9400 is moved.
        if (layer.statAt(folderFd, name, status) != 0 || !S_ISREG(status.st_mode) ||
            static_cast<int64_t>(status.st_mtim.tv_sec) > nowSeconds - kOrphanAgeSeconds) {
            continue;
        }
        try {
            trash.moveToTrash(historyfolder::join(directory, name),
                              FileIdentity{status.st_dev, status.st_ino});
        } catch (const std::exception&) {
            // Left for the next save; the budget does not count it.
        }
    }
    // A move of the store's files that was interrupted between its record in
    // the Trash and the file itself left that record describing nothing.
    trash.dropOrphanRecords();
}

namespace {

// An exception_ptr cannot be inspected directly, so it is rethrown here to choose a handler by
// type.
std::string describe(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EngineError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

bool isCancellation(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

// Failures other than cancellation do not reach the caller: they become the record's warning. The
// versions and the warning are set on `record` itself, so it has to be encoded after this call for
// them to be saved.
void writeCompanions(SavedScanSnapshot& record, const ScanResult& scan, int folderFd,
                     int64_t budget, const CancellationToken& cancel, FileLayer& layer) {
    std::exception_ptr failure;
    std::string_view outcome = Store::kWarningWithoutCompanions;
    try {
        cancel.throwIfCancelled();
        // The index and the tree are encoded and written at the same time,
        // each starting its writeback as it goes; then each is fsynced and
        // linked, the index first. The tree may take what the index leaves
        // of the budget: it is written against the whole budget and held to
        // the rest once the index is done. A tree that cannot be written
        // still leaves the index.
        // Without a thread for the tree, it is written after the index.
        std::unique_ptr<jsonlines::Writer> tree;
        std::exception_ptr treeFailure;
        // Catches everything, because an exception leaving a thread's function ends the process.
        // The failure is kept in treeFailure, which is read only after the thread is joined or the
        // call has returned.
        auto writeTree = [&] {
            try {
                tree = companions::writeTree(scan, record.id, folderFd, budget, cancel, layer);
            } catch (...) {
                treeFailure = std::current_exception();
            }
        };
        std::optional<std::thread> treeWriter = tryStartThread("zz.save-tree", writeTree);
        auto finishTree = [&] {
            if (treeWriter) {
                treeWriter->join();
            } else {
                writeTree();
            }
        };
        std::unique_ptr<jsonlines::Writer> index;
        try {
            index = companions::writeIndex(scan, record.id, folderFd, budget, cancel, layer);
        } catch (...) {
            // The thread uses `tree`, `treeFailure` and the lambda by reference, and destroying a
            // joinable std::thread terminates the process, so it must be joined before the
            // exception unwinds this scope.
            if (treeWriter) {
                treeWriter->join();
            }
            throw;
        }
        finishTree();
        const auto indexBytes = static_cast<int64_t>(index->bytesWritten());
        if (!treeFailure) {
            try {
                // With a budget of 100 and an index of 30 bytes, the tree is held to 70. `tree` is
                // set here, as no failure was recorded.
                tree->limitTo(budget - indexBytes);
            } catch (...) {
                treeFailure = std::current_exception();
            }
        }
        // Cancellation is raised before the index is linked; an ordinary tree failure waits until
        // the index is published.
        if (treeFailure && (cancel.isCancelled() || isCancellation(treeFailure))) {
            std::rethrow_exception(treeFailure);
        }
        index->publish();
        // Set only after publish() returned, so the record does not claim an index that was never
        // linked. From here a failure costs the tree alone, and the warning changes to match.
        record.fileIndexVersion = 1;
        outcome = Store::kWarningIndexOnly;
        if (treeFailure) {
            std::rethrow_exception(treeFailure);
        }
        tree->publish();
        record.fullTreeVersion = 1;
        return;
    } catch (...) {
        failure = std::current_exception();
    }
    // A cancelled job reports cancellation even if another error came first; otherwise it would
    // look like a save with a warning.
    if (cancel.isCancelled()) {
        throw CancelledError();
    }
    if (isCancellation(failure)) {
        std::rethrow_exception(failure);
    }
    // Only the failure's own text is shortened; the leading sentence stays whole.
    record.archivalWarning =
        std::string(outcome) + " " +
        unicode::prefixCharacters(describe(failure), Store::kWarningCharacters);
}

// Holds the layer by reference and the descriptor as a plain number, so both must stay usable
// until the destructor has run.
SaveCleanup::SaveCleanup(FileLayer& layer, int folderFd, const Uuid& id)
    : m_layer(layer),
      m_folderFd(folderFd),
      m_id(id),
      m_temporary(historyfolder::hiddenName(id, ".tmp")) {}

SaveCleanup::~SaveCleanup() {
    // Runs after a successful save too, as the flag is never cleared.
    if (m_hasTemporary) {
        m_layer.unlinkAt(m_folderFd, m_temporary);
    }
    if (!m_succeeded) {
        // Tried whether or not the companions were linked; the results are ignored, so a missing
        // file does no harm.
        m_layer.unlinkAt(m_folderFd, ScanFileIndex::fileName(m_id));
        m_layer.unlinkAt(m_folderFd, ScanTreeArchive::fileName(m_id));
    }
}

void publishRecord(FileLayer& layer, int folderFd, SaveCleanup& cleanup, std::string_view encoded,
                   const std::string& recordName) {
    UniqueFd fd(layer.openAt(folderFd, cleanup.temporaryName(),
                             O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw EngineError::posix(errno);
    }
    // Noted only once the exclusive create succeeded, so a file that already had this name is not
    // removed by the cleanup.
    cleanup.temporaryCreated();
    // The content is flushed before the record gets its final name, so a crash cannot leave that
    // name on a half-written file.
    if (writeFully(layer, fd.get(), encoded.data(), encoded.size()) != 0 ||
        layer.fsync(fd.get()) != 0) {
        throw EngineError::posix(errno);
    }
    fd.reset();
    if (publishWithoutReplacing(layer, folderFd, cleanup.temporaryName(), recordName) != 0) {
        throw EngineError::posix(errno);
    }
    // Once the record is linked its companions must stay, so the cleanup is told before the folder
    // is flushed.
    cleanup.succeeded();
    // The record and the companions linked before it reach the disk together.
    layer.fsync(folderFd);
}

SavedScanSnapshot readRecord(FileLayer& layer, int folderFd, const std::string& name) {
    auto identity = Store::filenameIdentity(name);
    if (!identity) {
        throw Store::error(Store::kInvalidFilename);
    }
    std::string bytes = readBounded(layer, folderFd, name);
    SavedScanSnapshot record = SavedScanSnapshot::decode(bytes);
    // A file copied or renamed to another record's name is refused, as the id inside would differ
    // from the one its name promises.
    if (record.id != identity->second) {
        throw Store::error(Store::kIdentityMismatch);
    }
    // Validation comes first, so compact() works only on a scan that passed the checks and the
    // node limit.
    SnapshotArchive::validate(record.scan, Store::kRecordNodeLimit);
    record.scan = SnapshotArchive::compact(record.scan);
    return record;
}

std::string readBounded(FileLayer& layer, int folderFd, const std::string& name) {
    files::StoredFile file = files::readStoredFile(layer, folderFd, name, Store::kRecordByteLimit);
    switch (file.fault) {
        case files::StoredFileFault::none:
            break;
        case files::StoredFileFault::cannotOpen:
            throw EngineError::posix(file.error);
        case files::StoredFileFault::notRegularFile:
        case files::StoredFileFault::tooLarge:
            throw Store::error(Store::kInvalidEntry);
        default:
            throw Store::error(Store::kEntryChanged);
    }
    // The name must still lead to the file that was read.
    struct stat link {};
    // Device, inode and size are compared with the status taken while reading; a file replaced or
    // resized meanwhile is reported as changed.
    if (layer.statAt(folderFd, name, link) != 0 || link.st_dev != file.status.st_dev ||
        link.st_ino != file.status.st_ino || link.st_size != file.status.st_size ||
        !S_ISREG(link.st_mode)) {
        throw Store::error(Store::kEntryChanged);
    }
    return std::move(file.bytes);
}

bool isNewerFirst(const SavedScanSnapshot& a, const SavedScanSnapshot& b) {
    if (!(a.savedAt == b.savedAt)) {
        return a.savedAt > b.savedAt;
    }
    // std::sort does not keep the order of equal elements, so the id gives records saved at the
    // same moment a fixed order.
    return a.id.text() < b.id.text();
}

void sortNewestFirst(std::vector<SavedScanSnapshot>& snapshots) {
    std::sort(snapshots.begin(), snapshots.end(), isNewerFirst);
}

}  // namespace diskcore::historystore
