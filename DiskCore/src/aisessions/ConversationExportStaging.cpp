// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ConversationExportStaging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/aisessions/ArchivePublisher.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "trash/TreeEmptier.h"

namespace diskcore {

ConversationExportStaging ConversationExportStaging::create(const std::string& destination,
                                                            const std::string& uuid) {
    ArchivePublisher::DestinationFolder target =
        ArchivePublisher::openDestinationFolder(destination);
    ConversationExportStaging staging;
    staging.m_name = std::string(kPrefix) + uuid;
    staging.m_path = paths::appending(paths::parent(destination), staging.m_name);
    // An O_PATH descriptor cannot be written through; reopen the folder for
    // mkdirat and unlinkat without following a link.
    staging.m_parent.reset(::openat(target.fd.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!staging.m_parent) {
        throw EngineError::posix(errno, paths::parent(destination));
    }
    if (::mkdirat(staging.m_parent.get(), staging.m_name.c_str(), 0700) != 0) {
        throw EngineError::posix(errno, staging.m_path);
    }
    staging.m_folder.reset(::openat(staging.m_parent.get(), staging.m_name.c_str(),
                                    O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!staging.m_folder) {
        int error = errno;
        ::unlinkat(staging.m_parent.get(), staging.m_name.c_str(), AT_REMOVEDIR);
        throw EngineError::posix(error, staging.m_path);
    }
    staging.m_log.reset(::openat(staging.m_folder.get(), kLog,
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!staging.m_log) {
        int error = errno;
        staging.remove();
        throw EngineError::posix(error, staging.m_path + "/" + kLog);
    }
    return staging;
}

int64_t ConversationExportStaging::archiveSize() const {
    struct stat status {};
    if (::fstatat(m_folder.get(), kArchive, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        throw EngineError::posix(errno, archivePath());
    }
    return status.st_size;
}

void ConversationExportStaging::restrictArchive() const {
    if (::fchmodat(m_folder.get(), kArchive, 0600, 0) != 0) {
        throw EngineError::posix(errno, archivePath());
    }
}

void ConversationExportStaging::remove() {
    m_log.reset();
    if (m_folder) {
        // Best effort, however deep the staged tree: what cannot be removed
        // stays, and so does the folder.
        try {
            TreeEmptier(CancellationToken()).empty(m_folder.get(), m_path, PermanentDeletion::kChanged);
        } catch (const std::exception&) {
        }
        m_folder.reset();
    }
    if (m_parent) {
        ::unlinkat(m_parent.get(), m_name.c_str(), AT_REMOVEDIR);
        m_parent.reset();
    }
}

}  // namespace diskcore
