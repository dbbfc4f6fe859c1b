// SPDX-License-Identifier: MIT
// The private folder beside the destination where larkspool writes an export.
#pragma once

#include <string>

#include "diskcore/foundation/UniqueFd.h"

namespace diskcore {

// ".zizarer-export-<UUID>" (0700) in the destination's folder, holding
// "helper.log" (0600, created exclusively, the packer's output),
// "receipt.json" and "archive.zip". Everything acts through the folder
// descriptors opened at creation (the destination's folder reached from "/"
// without following links). Owned by one thread at a time.
class ConversationExportStaging {
public:
    static constexpr const char* kPrefix = ".zizarer-export-";
    static constexpr const char* kLog = "helper.log";
    static constexpr const char* kReceipt = "receipt.json";
    static constexpr const char* kArchive = "archive.zip";

    ConversationExportStaging() = default;
    ConversationExportStaging(ConversationExportStaging&&) = default;
    ConversationExportStaging& operator=(ConversationExportStaging&&) = default;
    ~ConversationExportStaging() = default;

    // Checks `destination` (ArchivePublisher::openDestinationFolder, throws
    // unsafeDestination), then creates the folder named with `uuid` (no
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
    void closeLog() { m_log.reset(); }

    // The staged archive's size, and its mode set to 0600. Throw
    // EngineError::posix.
    int64_t archiveSize() const;
    void restrictArchive() const;

    // Removes the folder with everything in it, ignoring errors. Idempotent.
    void remove();

private:
    UniqueFd m_parent;
    UniqueFd m_folder;
    UniqueFd m_log;
    std::string m_name;
    std::string m_path;
};

}  // namespace diskcore
