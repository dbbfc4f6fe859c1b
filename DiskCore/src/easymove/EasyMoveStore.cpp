// SPDX-License-Identifier: MIT
// The store itself: its folder, the journal files, the current-use check.
#include "diskcore/easymove/EasyMoveStore.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/easymove/EasyMoveJournal.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "easymove/EasyMoveFiles.h"

namespace diskcore {
namespace {

constexpr size_t kJournalReadCap = size_t(1) << 30;

bool endsWithJson(const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

std::string readJournal(FileLayer& layer, int dirFd, const std::string& name) {
    files::StoredFile file = files::readStoredFile(layer, dirFd, name, kJournalReadCap);
    if (file.fault == files::StoredFileFault::changed) {
        throw EasyMoveError::failed("read move journal " + name + ": changed while it was read");
    }
    if (!file.ok()) {
        throw EasyMoveError::failedErrno("read move journal " + name, files::faultErrno(file));
    }
    return std::move(file.bytes);
}

}  // namespace

EasyMoveStore::EasyMoveStore(const std::string& journalDirectory, ActiveUseCheck activeUse,
                             FileLayer& layer)
    : m_activeUse(std::move(activeUse)), m_layer(layer) {
    files::createDirectories(journalDirectory, 0700);
    // Resolved once, so a home reached through a link works; from here on the
    // folder is reached without links.
    m_journalDirectory = paths::realPathOrSame(journalDirectory);
    CancellationToken none;
    easymove::Files(m_layer, none).openDirectory(m_journalDirectory);
}

std::string EasyMoveStore::defaultJournalDirectory() {
    return paths::dataHomeDirectory() + "/Zizarer/EasyMoves";
}

void EasyMoveStore::checkActiveUse(const std::vector<std::string>& paths,
                                   const CancellationToken& cancel) {
    if (m_activeUse) {
        m_activeUse(paths, cancel);
    } else {
        CleanupActiveUse::validate(paths, paths::homeDirectory(), cancel);
    }
}

void EasyMoveStore::save(const EasyMoveRecord& record) {
    CancellationToken none;
    easymove::Files files(m_layer, none);
    UniqueFd folder = files.openDirectory(m_journalDirectory);
    const std::string finalName = record.id().text() + ".json";
    const std::string temporary = "." + Uuid::random().text();
    UniqueFd fd(m_layer.openAt(folder.get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw EasyMoveError::failedErrno("create journal", errno);
    }
    auto discard = [&] { m_layer.unlinkAt(folder.get(), temporary, 0); };
    try {
        EasyMoveJournal::encode(record, [&](std::string_view chunk) {
            if (writeFully(m_layer, fd.get(), chunk.data(), chunk.size()) != 0) {
                throw EngineError::posix(errno);
            }
        });
        if (m_layer.fsync(fd.get()) != 0) {
            throw EngineError::posix(errno);
        }
        if (::close(fd.release()) != 0) {
            throw EngineError::posix(errno);
        }
    } catch (...) {
        fd.reset();
        discard();
        throw;
    }
    if (m_layer.renameAt(folder.get(), temporary, folder.get(), finalName, 0) != 0) {
        const int error = errno;
        discard();
        throw EasyMoveError::failedErrno("save journal", error);
    }
    if (m_layer.fsync(folder.get()) != 0) {
        throw EasyMoveError::failedErrno("save journal", errno);
    }
}

std::vector<EasyMoveRecord> EasyMoveStore::history(bool withManifests) {
    std::lock_guard lock(m_lock);
    return historyLocked(withManifests);
}

std::vector<EasyMoveRecord> EasyMoveStore::historyLocked(bool withManifests) {
    CancellationToken none;
    easymove::Files files(m_layer, none);
    UniqueFd folder = files.openDirectory(m_journalDirectory);
    std::vector<EasyMoveRecord> records;
    for (const std::string& name : files.names(folder.get())) {
        if (!endsWithJson(name)) {
            continue;
        }
        const std::string text = readJournal(m_layer, folder.get(), name);
        try {
            records.push_back(EasyMoveJournal::decode(text, withManifests));
        } catch (const EngineError& error) {
            throw EasyMoveError::failed("read move journal " + name + ": " + error.message());
        }
    }
    std::stable_sort(records.begin(), records.end(),
                     [](const EasyMoveRecord& a, const EasyMoveRecord& b) { return a.created > b.created; });
    return records;
}

bool EasyMoveStore::sameContents(const EasyMoveManifest& a, const EasyMoveManifest& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        const EasyMoveIdentity& x = i->second.identity;
        const EasyMoveIdentity& y = j->second.identity;
        if (i->first != j->first || x.isFolder() != y.isFolder() || i->second.digest != j->second.digest ||
            (!x.isFolder() && x.size != y.size) || x.mode != y.mode) {
            return false;
        }
    }
    return true;
}

}  // namespace diskcore
