// SPDX-License-Identifier: MIT
// The private folder beside the destination where larkspool writes an export.
#pragma once

#include <string>
#include <vector>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// ".zizarer-export-<UUID>" (0700) in the destination's folder, holding
// the export's mark (an empty file named kMarkPrefix + the folder's device +
// "-" + its inode, made first: what proves the folder an export's),
// "helper.log" (0600, created exclusively, the packer's output),
// "receipt.json" and "archive.zip". Everything acts through the folder
// descriptors opened at creation (the destination's folder reached from "/"
// without following links). The log is locked (flock) for the export's
// life; the packer writing into it holds the lock too, so a folder whose log
// nobody holds is a leftover. Owned by one thread at a time.
class ConversationExportStaging {
public:
    static constexpr const char* kPrefix = ".zizarer-export-";
    static constexpr const char* kMarkPrefix = ".made-by-export-";
    static constexpr const char* kLog = "helper.log";
    static constexpr const char* kReceipt = "receipt.json";
    static constexpr const char* kArchive = "archive.zip";
    // How long a leftover stays untouched after its last change.
    static constexpr int kLeftoverSeconds = 60;

    ConversationExportStaging() = default;
    ConversationExportStaging(ConversationExportStaging&&) = default;
    ConversationExportStaging& operator=(ConversationExportStaging&&) = default;
    ~ConversationExportStaging() = default;

    // Checks `destination` (ArchivePublisher::openDestinationFolder, throws
    // unsafeDestination), removes the leftovers of earlier exports there
    // (removeLeftovers), then creates the folder named with `uuid` (no
    // missing parent is created) and the log. A failure after the check
    // throws EngineError::posix and leaves nothing behind.
    static ConversationExportStaging create(const std::string& destination,
                                            const std::string& uuid);

    const std::string& path() const { return m_path; }
    std::string receiptPath() const { return m_path + "/" + kReceipt; }
    std::string archivePath() const { return m_path + "/" + kArchive; }
    int folder() const { return m_folder.get(); }
    // The log's descriptor for the packer's output (closed by closeLog()).
    int log() const { return m_log.get(); }
    // Closes the log once the packer has ended; the folder stays marked as
    // in use (the lock moves to a read-only descriptor) until remove().
    void closeLog();

    // The staged archive's size, and its mode set to 0600. Throw
    // EngineError::posix.
    int64_t archiveSize() const;
    void restrictArchive() const;

    // Whether the packer stopped for want of space where it writes: its
    // log ends with its report of that (ConversationExport::reportsNoSpace),
    // or it could not even write its first line and the folder's volume has
    // no block left for this user. Reads the log again; false when it cannot.
    bool packerRanOutOfSpace() const;

    // Removes the folder with everything in it, ignoring errors. Idempotent.
    void remove();

    // Removes, in the folder open as `parent`, every folder left by an export
    // that ended without its clean-up (a killed application): named exactly
    // kPrefix + an upper-case UUID, a folder (not a link) of this user with
    // mode 0700 holding the mark made with it (its own device and inode:
    // a folder of the owner's renamed to such a name by another account has
    // none), unchanged (itself and its log) for kLeftoverSeconds, and its
    // log held by nobody. Errors leave a folder as it is. Returns how many
    // were removed.
    static int removeLeftovers(int parent, const std::string& parentPath);

private:
    UniqueFd m_parent;
    UniqueFd m_folder;
    UniqueFd m_log;
    UniqueFd m_lock;  // the log read-only, holding the lock after closeLog()
    std::string m_name;
    std::string m_path;
};

}  // namespace diskcore
