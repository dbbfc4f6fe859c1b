// SPDX-License-Identifier: MIT
// Inspects one git checkout with read-only git commands and file-system
// identities, and removes a reviewed linked worktree through the Trash.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/git/GitCheckoutProbe.h"
#include "diskcore/git/GitWorktree.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore {

class GitWorktreeManager {
public:
    // Fails (throws) when a file under one of the paths is in use.
    using ActiveUse = std::function<void(const std::vector<std::string>& paths, const CancellationToken& cancel)>;
    // Rescans one folder (the checkout) with the owner's excluded folders.
    using Rescan = std::function<ScanResult(const std::string& folder, const std::vector<std::string>& excluded,
                                            const CancellationToken& cancel)>;

    struct Options {
        ActiveUse activeUse;  // empty: CleanupActiveUse with the current home
        Rescan rescan;        // empty: DiskScanner, parallel, automatic readers
        TrashMover* trash = nullptr;  // null: the standard freedesktop Trash
        GitRunner run;        // empty: GitCheckoutProbe::runLocal
    };

    static constexpr const char* kSubmoduleBlocker =
        "Git does not remove worktrees that contain submodules; review them with Git first.";

    GitWorktreeManager();
    explicit GitWorktreeManager(Options options);

    // The folders of `scan` holding a ".git" file or folder (neither it nor
    // its parent a link), once each, by path. Throws CancelledError.
    static std::vector<GitWorktreeCandidate> discover(const ScanResult& scan, const CancellationToken& cancel);

    // Inspects the checkout: refuses (GitWorktreeError) a path through a
    // link, an excluded folder, a replaced folder, a repository of another
    // user, a partial clone, a repository whose configuration names
    // programs, and anything git does not answer exactly; otherwise returns
    // the review with every removal blocker. Rescans the checkout (and asks
    // the active-use check) only when git found no blocker. Errors of the
    // rescan and of CleanupSafety pass through; CancelledError. Blocks; any
    // thread; inspections may run at the same time.
    GitWorktreeReview inspect(const GitWorktreeCandidate& candidate, const std::vector<std::string>& excludedFolders,
                              const CancellationToken& cancel) const;

    // Inspects again, demands identical evidence and fingerprint, checks
    // active use and identities, verifies git's record of the worktree, then
    // moves the checkout and its administration folder to the Trash (the
    // branch stays; restoring both restores the worktree). One removal at a
    // time per manager. Throws GitWorktreeError, the inspection's and the
    // active-use check's errors, the Trash's error for the first move, or
    // CancelledError. Nothing is ever deleted.
    void remove(const GitWorktreeReview& reviewed, const std::vector<std::string>& excludedFolders,
                const CancellationToken& cancel);

    // Parsers and checks, exposed for their tests.
    static std::vector<WorktreeListing> parseList(std::string_view text);
    static bool validObjectID(std::string_view text);
    static bool validStatus(std::string_view text);
    static std::optional<int64_t> count(const std::optional<std::string>& text);
    static std::string systemAliases(const std::string& path);
    static std::string pathOutput(std::string_view text);
    static std::string canonical(const std::string& path);
    static WorktreeIdentity identity(const std::string& path);
    static TreeFingerprint treeFingerprint(const ScanResult& scan, const CancellationToken& cancel);

private:
    // Whether `<gitDirectory>/gitdir` (read without following links) names
    // exactly `<root>/.git`.
    static bool recordNamesCheckout(const std::string& gitDirectory, const std::string& root);
    std::vector<std::string> prefix() const;
    std::optional<std::string> git(const std::string& root, std::vector<std::string> arguments) const;
    void checkRescan(const std::string& root, const std::vector<std::string>& excluded, GitWorktreeReview& review,
                     const CancellationToken& cancel) const;

    Options m_options;
    std::atomic<bool> m_removing{false};
};

}  // namespace diskcore
