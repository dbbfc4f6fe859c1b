// SPDX-License-Identifier: MIT
// The store itself: its folder, the journal files, the current-use check.
#include "diskcore/easymove/EasyMoveStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/easymove/EasyMoveJournal.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "easymove/EasyMoveFiles.h"

namespace diskcore {
namespace {

// Keeps one JSON file per move in a journal folder and reads them back as a history, newest first.
// A save goes through a temporary file that is synced and then renamed over the final name, so a
// reader finds the old record or the new one, not half of one. Reading sorts files into decoded
// records and unreadable ones with a reason, so one bad file does not hide the others. Restoring
// builds on the same store: it loads the history under m_lock, runs the current-use check, saves
// after its steps and compares manifests with the functions at the end.
constexpr int64_t kCap = EasyMoveStore::kMaximumRecordBytes;
constexpr int64_t kTemporaryAge = 10 * 60;  // seconds untouched before a temporary is swept

// A file named just ".json" has no id before the ending and does not count.
bool endsWithJson(const std::string& name) {
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".json") == 0;
}

// A save's temporary: "." and a UUID in canonical (upper-case) text.
bool isTemporaryName(const std::string& name) {
    // 37 is the dot plus the 36 characters of a UUID's text.
    if (name.size() != 37 || name[0] != '.') return false;
    const auto id = Uuid::parse(std::string_view(name).substr(1));
    // Comparing the text written back refuses spellings that parse but that save would not
    // produce, such as lower-case letters.
    return id && id->text() == name.substr(1);
}

// The reason is later set in brackets inside a sentence that brings its own full stop.
std::string withoutFullStop(std::string text) {
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

// The record's text, read through the stores' one road. Nothing, with
// `reason` set, when the file cannot be read as a record's text.
std::optional<std::string> readJournal(FileLayer& layer, int dirFd, const std::string& name, std::string& reason) {
    files::StoredFile file = files::readStoredFile(layer, dirFd, name, static_cast<size_t>(kCap));
    switch (file.fault) {
        case files::StoredFileFault::none:
            break;
        case files::StoredFileFault::notRegularFile:
            reason = "not a regular file";
            return std::nullopt;
        case files::StoredFileFault::tooLarge:
            reason = "larger than " + std::to_string(kCap >> 20) + " MiB";
            return std::nullopt;
        case files::StoredFileFault::changed:
            reason = "changed while it was read";
            return std::nullopt;
        // The remaining faults are described by the error number they carry.
        default:
            reason = errnoDescription(file.error);
            return std::nullopt;
    }
    // No JSON text holds a zero byte; the reader would stop at one.
    if (std::memchr(file.bytes.data(), 0, file.bytes.size()) != nullptr) {
        reason = "holds a zero byte";
        return std::nullopt;
    }
    // The move is spelled out because a member of a local is not moved on return by itself.
    return std::move(file.bytes);
}

}  // namespace

EasyMoveStore::EasyMoveStore(const std::string& journalDirectory, ActiveUseCheck activeUse,
                             FileLayer& layer)
    : m_activeUse(std::move(activeUse)), m_layer(layer) {
    // Mode 0700 keeps other accounts out of a folder made here.
    files::createDirectories(journalDirectory, 0700);
    // Resolved once, so a home reached through a link works; from here on the
    // folder is reached without links.
    m_journalDirectory = paths::realPathOrSame(journalDirectory);
    CancellationToken none;
    // The descriptor is dropped at once; each later operation opens the folder again by its
    // resolved path.
    easymove::Files(m_layer, none).openDirectory(m_journalDirectory);
    sweepTemporaries();
}

// Clears temporaries left by a save that was cut off before its rename or its own clean-up.
void EasyMoveStore::sweepTemporaries() {
    CancellationToken none;
    easymove::Files files(m_layer, none);
    UniqueFd folder = files.openDirectory(m_journalDirectory);
    std::vector<std::string> names;
    if (m_layer.listAt(folder.get(), names) != 0) {
        return;  // the next store tries again
    }
    const auto now = static_cast<int64_t>(Date::now().unixSeconds());
    for (const std::string& name : names) {
        struct statx s {};
        if (!isTemporaryName(name) ||
            m_layer.statxAt(folder.get(), name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, s) != 0) {
            continue;
        }
        // A recent file may belong to a save still running in another process, so age decides:
        // untouched for 600 seconds it stays, for 601 it goes. A modification time in the future
        // gives a negative age and also stays.
        if (S_ISREG(s.stx_mode) && s.stx_uid == ::geteuid() && now - s.stx_mtime.tv_sec > kTemporaryAge) {
            m_layer.unlinkAt(folder.get(), name, 0);  // a failure leaves it for the next store
        }
    }
}

std::string EasyMoveStore::defaultJournalDirectory() {
    return paths::dataHomeDirectory() + "/Zizarer/EasyMoves";
}

// Runs the check given to the constructor, or the cleanup's own when there is none. The paths must
// not be empty, since the message names the first; state is a full sentence telling what became of
// the move.
void EasyMoveStore::checkActiveUse(const std::vector<std::string>& paths, const CancellationToken& cancel,
                                   std::string_view state) {
    try {
        if (m_activeUse) {
            m_activeUse(paths, cancel);
        } else {
            CleanupActiveUse::validate(paths, paths::homeDirectory(), cancel);
        }
    } catch (const EngineError& error) {
        // Only the "could not finish" error is reworded; any other, such as a cancellation, passes
        // through unchanged.
        if (error.domain() != CleanupActiveUse::kDomain || error.message() != CleanupActiveUse::kIncompleteMessage) {
            throw;
        }
        // The check's own sentence speaks of a cleanup: the owner learns what
        // the move did instead.
        throw EngineError(std::string(EasyMoveError::kDomain), EasyMoveError::failedCode,
                          "Easy Move could not finish checking which programs use " + paths.front() + ". " +
                              std::string(state));
    }
}

// Takes no lock itself: rollback calls it while already holding m_lock. The record's id names the
// file, so a later save of the same move replaces the earlier one.
void EasyMoveStore::save(const EasyMoveRecord& record) {
    CancellationToken none;
    easymove::Files files(m_layer, none);
    UniqueFd folder = files.openDirectory(m_journalDirectory);
    const std::string finalName = record.id().text() + ".json";
    // This form must stay in step with isTemporaryName, or leftovers would not be swept. It also
    // lacks the .json ending, so the history skips it.
    const std::string temporary = "." + Uuid::random().text();
    // O_EXCL makes the open fail if the name already exists, so nothing standing there is written
    // into.
    UniqueFd fd(m_layer.openAt(folder.get(), temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        throw EasyMoveError::failedErrno("create journal", errno);
    }
    auto discard = [&] { m_layer.unlinkAt(folder.get(), temporary, 0); };
    try {
        int64_t written = 0;
        EasyMoveJournal::encode(record, [&](std::string_view chunk) {
            // Counted before the write, so the chunk that would pass the cap does not reach the
            // disk.
            written += static_cast<int64_t>(chunk.size());
            if (written > kCap) {
                throw EasyMoveError::unsafe("the move's journal record would be larger than " +
                                            std::to_string(kCap >> 20) + " MiB; choose a smaller folder");
            }
            if (writeFully(m_layer, fd.get(), chunk.data(), chunk.size()) != 0) {
                throw EngineError::posix(errno);
            }
        });
        // The contents must be on disk before the rename, or a crash could leave the final name on
        // an incomplete file.
        if (m_layer.fsync(fd.get()) != 0) {
            throw EngineError::posix(errno);
        }
        // Closed by hand because a late write error can surface here; release gives up ownership
        // first, so the descriptor is not closed twice.
        if (::close(fd.release()) != 0) {
            throw EngineError::posix(errno);
        }
    } catch (...) {
        fd.reset();
        discard();
        throw;
    }
    if (m_layer.renameAt(folder.get(), temporary, folder.get(), finalName, 0) != 0) {
        // Kept before discard, whose unlink may overwrite errno.
        const int error = errno;
        discard();
        throw EasyMoveError::failedErrno("save journal", error);
    }
    // Makes the rename itself last through a crash. A failure here is reported although the new
    // record already stands under its final name.
    if (m_layer.fsync(folder.get()) != 0) {
        throw EasyMoveError::failedErrno("save journal", errno);
    }
}

EasyMoveHistory EasyMoveStore::readHistory(bool withManifests) {
    std::lock_guard lock(m_lock);
    return historyLocked(withManifests);
}

// The caller must hold m_lock, as readHistory and rollback do. Restoring asks for the manifests
// because it compares them with what is on disk.
EasyMoveHistory EasyMoveStore::historyLocked(bool withManifests) {
    CancellationToken none;
    easymove::Files files(m_layer, none);
    UniqueFd folder = files.openDirectory(m_journalDirectory);
    EasyMoveHistory history;
    for (const std::string& name : files.names(folder.get())) {
        if (!endsWithJson(name)) {
            continue;
        }
        std::string reason;
        if (const std::optional<std::string> text = readJournal(m_layer, folder.get(), name, reason)) {
            try {
                history.records.push_back(EasyMoveJournal::decode(*text, withManifests));
                // Skips the unreadable entry below, which is reached both when the text could not
                // be read and when it did not decode.
                continue;
            } catch (const EngineError& error) {
                reason = withoutFullStop(error.message());
            }
        }
        history.unreadable.push_back({name, paths::appending(m_journalDirectory, name), reason});
    }
    // Newest first; records with equal times keep the order in which their names were listed.
    std::stable_sort(history.records.begin(), history.records.end(),
                     [](const EasyMoveRecord& a, const EasyMoveRecord& b) { return a.created > b.created; });
    return history;
}

// Two bad files give "Move history leaves out 2 records it cannot read: path (reason); path
// (reason)." An empty list gives empty text.
std::string EasyMoveStore::unreadableSentence(const std::vector<EasyMoveUnreadableRecord>& unreadable) {
    if (unreadable.empty()) {
        return "";
    }
    std::string out = unreadable.size() == 1
                          ? "Move history leaves out a record it cannot read: "
                          : "Move history leaves out " + std::to_string(unreadable.size()) +
                                " records it cannot read: ";
    for (size_t i = 0; i < unreadable.size(); ++i) {
        out += (i ? "; " : "") + unreadable[i].path + " (" + unreadable[i].reason + ")";
    }
    return out + ".";
}

namespace {

// Inode and device are left out, so a copy can equal its original. A folder's size is ignored
// because it depends on the file system; the mode must match in full, permissions included.
bool sameEntryContents(const EasyMoveEntry& a, const EasyMoveEntry& b) {
    const EasyMoveIdentity& x = a.identity;
    const EasyMoveIdentity& y = b.identity;
    return x.isFolder() == y.isFolder() && a.digest == b.digest && (x.isFolder() || x.size == y.size) &&
           x.mode == y.mode;
}

}  // namespace

// With equal counts and unique keys, finding each entry of a in b leaves no room for an extra one
// in b.
bool EasyMoveStore::sameContents(const EasyMoveManifest& a, const EasyMoveManifest& b) {
    return a.size() == b.size() && sameContentsWithin(a, b);
}

// Extra entries in whole do not matter: a part holding 3 of its 5 files, unchanged, passes, and so
// does an empty part. A restore uses this to recognise a destination whose removal was cut short.
bool EasyMoveStore::sameContentsWithin(const EasyMoveManifest& part, const EasyMoveManifest& whole) {
    for (const auto& [key, entry] : part) {
        auto match = whole.find(key);
        if (match == whole.end() || !sameEntryContents(entry, match->second)) {
            return false;
        }
    }
    return true;
}

}  // namespace diskcore
