// SPDX-License-Identifier: MIT
// The steps of the history store's operations (private to the store).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/history/SavedScanSnapshot.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore::historystore {

// The text after the last "." of a name, "" when there is none or the only
// dot starts the name (".json" has no extension).
std::string_view extensionOf(std::string_view name);

// Creates the folder (0700, parents included) when nothing exists at
// `directory` (following symbolic links).
void prepareDirectory(const std::string& directory);

// Opens the folder after checking with lstat that it is a directory and not
// a symbolic link, and that the descriptor is that same directory. Throws
// kNotDirectory otherwise.
UniqueFd openVerifiedDirectory(const std::string& directory, FileLayer& layer);

// Every entry name, hidden ones included; a failure is a POSIX error.
std::vector<std::string> listNames(FileLayer& layer, int folderFd);

// What the companions may still take: 2 GiB less the json files of the
// folder, the index and tree files that belong to one of its records, the
// record, and a margin (what a crashed save left behind belongs to no record
// and does not count). Throws the 512-record or the 2 GB message when nothing
// is left.
int64_t companionBudget(FileLayer& layer, int folderFd, int64_t recordBytes);

// How old a hidden file of the store that belongs to no record must be
// before a save sweeps it into the Trash.
inline constexpr int64_t kOrphanAgeSeconds = 10 * 60;

// Moves to `trash` the hidden files of this store (".<UUID>" followed by
// ".index", ".tree", ".tmp", ".index-tmp" or ".tree-tmp") that belong to no
// record and were last modified more than ten minutes before `nowSeconds`
// (Unix time): what a crashed save left (a running save keeps writing its
// files, so theirs are younger). Never
// deletes; a file that cannot be moved stays for the next save, and no
// failure of the sweep reaches the caller.
void sweepOrphans(FileLayer& layer, int folderFd, const std::string& directory, TrashMover& trash,
                  int64_t nowSeconds);

// Writes the index and the tree of `scan` beside `record`, setting its
// versions, or its archival warning when a companion cannot be written.
// Throws CancelledError when the job was cancelled.
void writeCompanions(SavedScanSnapshot& record, const ScanResult& scan, int folderFd,
                     int64_t budget, const CancellationToken& cancel, FileLayer& layer);

// Removes what a save wrote unless the save succeeded: the companions of the
// record, and its temporary once one was created.
class SaveCleanup {
public:
    SaveCleanup(FileLayer& layer, int folderFd, const Uuid& id);
    ~SaveCleanup();
    SaveCleanup(const SaveCleanup&) = delete;
    SaveCleanup& operator=(const SaveCleanup&) = delete;

    const std::string& temporaryName() const { return m_temporary; }
    void temporaryCreated() { m_hasTemporary = true; }
    void succeeded() { m_succeeded = true; }

private:
    FileLayer& m_layer;
    int m_folderFd;
    Uuid m_id;
    std::string m_temporary;
    bool m_hasTemporary = false;
    bool m_succeeded = false;
};

// Writes `encoded` to the temporary exclusively, fsyncs it, links it as
// `recordName` (never replacing), removes the temporary and fsyncs the
// folder. POSIX errors.
void publishRecord(FileLayer& layer, int folderFd, SaveCleanup& cleanup, std::string_view encoded,
                   const std::string& recordName);

// The bytes of one record file: opened without following a symbolic link,
// a regular file of at most 8 MiB, read whole, its status compared again.
std::string readBounded(FileLayer& layer, int folderFd, const std::string& name);

// Reads, decodes and checks one record file; throws on any problem.
SavedScanSnapshot readRecord(FileLayer& layer, int folderFd, const std::string& name);

// Newest first; equal dates by upper-case UUID text, ascending.
bool isNewerFirst(const SavedScanSnapshot& a, const SavedScanSnapshot& b);
void sortNewestFirst(std::vector<SavedScanSnapshot>& snapshots);

}  // namespace diskcore::historystore
