// SPDX-License-Identifier: MIT
// Removal of a reviewed linked worktree: the checkout and git's record of it
// go to the Trash, so restoring both restores the worktree.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/git/GitWorktreeManager.h"
#include "diskcore/io/FileLayer.h"
#include "diskcore/trash/FreedesktopTrash.h"

namespace diskcore {

namespace {

// Moves a reviewed worktree to the Trash in two steps, the checkout first and git's administrative
// folder second. remove() trusts the earlier review only as a point of comparison: it inspects
// again, compares the results, and checks identities and git's own record once more just before
// the moves. The atomic m_removing lets one removal run at a time per manager. This conversion
// hands the reviewed identity to the trash mover, keeping only the file type bits of the mode.
FileIdentity fileIdentity(const WorktreeIdentity& identity) {
    FileIdentity out;
    out.device = identity.device;
    out.inode = identity.inode;
    out.content = FileContentState{static_cast<uint32_t>(identity.mode & S_IFMT), identity.size,
                                   identity.modifiedSeconds, identity.modifiedNanoseconds, identity.changedSeconds,
                                   identity.changedNanoseconds};
    return out;
}

// The small file `name` inside the folder `directory`, read without
// following links; nothing when it is absent, not regular or too large.
std::optional<std::string> readSmallFile(const std::string& directory, const char* name) {
    UniqueFd folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!folder) {
        return std::nullopt;
    }
    files::StoredFile file = files::readStoredFile(FileLayer::system(), folder.get(), name, 65536);
    if (!file.ok()) {
        return std::nullopt;
    }
    // A member is not moved implicitly on return, so without std::move the bytes would be copied.
    return std::move(file.bytes);
}

// lstat() does not follow links, so a dangling symbolic link of that name counts as present.
bool existsAt(const std::string& directory, const char* name) {
    struct stat status {};
    return ::lstat((directory + "/" + name).c_str(), &status) == 0;
}

}  // namespace

// For root "/w/a" the file must hold "/w/a/.git", with or without one final newline. An unreadable
// file leaves the optional empty, which equals no string, so the answer is false.
bool GitWorktreeManager::recordNamesCheckout(const std::string& gitDirectory, const std::string& root) {
    auto recorded = readSmallFile(gitDirectory, "gitdir");
    if (recorded && !recorded->empty() && recorded->back() == '\n') {
        recorded->pop_back();
    }
    return recorded == root + "/.git";
}

void GitWorktreeManager::remove(const GitWorktreeReview& reviewed, const std::vector<std::string>& excludedFolders,
                                const CancellationToken& cancel) {
    // An early answer for a busy manager, before the blockers are looked at. It reserves nothing;
    // the exchange below does, and settles a race between two callers that both pass here.
    if (m_removing.load()) {
        throw GitWorktreeError::unsafe("another worktree removal is in progress");
    }
    if (!reviewed.canRemove() || !reviewed.tree) {
        std::string reasons;
        for (const std::string& blocker : reviewed.removalBlockers) {
            reasons += (reasons.empty() ? "" : " ") + blocker;
        }
        throw GitWorktreeError::unsafe(reasons);
    }
    bool idle = false;
    if (!m_removing.compare_exchange_strong(idle, true)) {
        throw GitWorktreeError::unsafe("another worktree removal is in progress");
    }
    // Declared only after the exchange succeeded: an earlier guard would clear the flag of another
    // running removal. From here on, each return or throw frees it.
    struct Release {
        std::atomic<bool>& flag;
        ~Release() { flag.store(false); }
    } release{m_removing};

    // The review may be old by now, so the worktree is inspected afresh and any difference in
    // folders, evidence or tree stops the removal before something is moved.
    GitWorktreeReview current = inspect(reviewed.candidate, excludedFolders, cancel);
    if (!current.canRemove() || current.commonDirectory != reviewed.commonDirectory ||
        current.gitDirectory != reviewed.gitDirectory || !(current.evidence == reviewed.evidence) ||
        current.tree != reviewed.tree) {
        throw GitWorktreeError::changed();
    }
    cancel.throwIfCancelled();
    const std::string root = canonical(reviewed.candidate.path);
    m_options.activeUse({root}, cancel);
    // The inspection and the check for active use take time, during which a folder could be
    // replaced under the same path; the identities are therefore compared again.
    if (!(identity(root) == reviewed.evidence.root) || !(identity(reviewed.commonDirectory) == reviewed.evidence.common) ||
        !(identity(reviewed.gitDirectory) == reviewed.evidence.admin)) {
        throw GitWorktreeError::changed();
    }
    // Git's own record must name exactly this checkout and not be locked.
    if (reviewed.isMainWorktree || !recordNamesCheckout(reviewed.gitDirectory, root) ||
        existsAt(reviewed.gitDirectory, "locked")) {
        throw GitWorktreeError::changed();
    }
    TrashMover& trash = m_options.trash ? *m_options.trash : FreedesktopTrash::standard();
    // Cancellation is not consulted from here on, so a cancel cannot leave the checkout moved and
    // its record behind. A failure of this first move passes to the caller unchanged.
    trash.moveToTrash(root, fileIdentity(reviewed.evidence.root));
    // The checkout has already gone to the Trash, so a failure here needs its own message saying
    // how to finish or undo the removal.
    try {
        trash.moveToTrash(reviewed.gitDirectory, fileIdentity(reviewed.evidence.admin));
    } catch (const std::exception& error) {
        throw GitWorktreeError::commandSentence(
            "The checkout is in the Trash, but Git's record of it could not be moved: " + std::string(error.what()) +
            " Restore the checkout from the Trash, or run \u201cgit worktree prune\u201d in the repository.");
    }
}

}  // namespace diskcore
