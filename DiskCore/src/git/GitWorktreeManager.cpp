// SPDX-License-Identifier: MIT
#include "diskcore/git/GitWorktreeManager.h"

#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <memory>
#include <set>

#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/CleanupSafety.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/git/GitRepositoryGuard.h"
#include "diskcore/process/TrustedPrograms.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/FolderExclusions.h"
#include "git/GitText.h"

namespace diskcore {

namespace {

constexpr const char* kIncompleteRescan =
    "The worktree contains sensitive, excluded or unreadable paths; it cannot be safely removed.";

std::string parentOf(const std::string& path) {
    auto slash = path.rfind('/');
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool sameAfterNewline(const std::optional<std::string>& answer, std::string_view expected) {
    if (!answer) {
        return false;
    }
    std::string_view text = *answer;
    if (!text.empty() && text.back() == '\n') {
        text.remove_suffix(1);
    }
    return text == expected;
}

std::optional<std::string> withoutNewline(const std::optional<std::string>& answer) {
    if (!answer) {
        return std::nullopt;
    }
    std::string text = *answer;
    if (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

void refuseGuarded(const GitGuardRefusal& refusal) {
    if (refusal.kind == GitGuardRefusal::Kind::programs) {
        throw GitWorktreeError::unsafe(refusal.reason);
    }
    throw GitWorktreeError::unknown(refusal.reason);
}

}  // namespace

GitWorktreeManager::GitWorktreeManager() : GitWorktreeManager(Options{}) {}

GitWorktreeManager::GitWorktreeManager(Options options) : m_options(std::move(options)) {
    if (!m_options.activeUse) {
        m_options.activeUse = [](const std::vector<std::string>& paths, const CancellationToken& cancel) {
            CleanupActiveUse::validate(paths, paths::homeDirectory(), cancel);
        };
    }
    if (!m_options.rescan) {
        m_options.rescan = [](const std::string& folder, const std::vector<std::string>& excluded,
                              const CancellationToken& cancel) {
            ScanOptions scan;
            scan.root = folder;
            scan.excludedFolders = excluded;
            return DiskScanner::scan(scan, cancel);
        };
    }
    if (!m_options.run) {
        m_options.run = GitCheckoutProbe::localRunner();
    }
}

std::vector<GitWorktreeCandidate> GitWorktreeManager::discover(const ScanResult& scan, const CancellationToken& cancel) {
    std::vector<GitWorktreeCandidate> candidates;
    std::set<int64_t> parents;
    auto count = static_cast<int64_t>(scan.nodes.size());
    for (const DiskNode& node : scan.nodes) {
        if (node.name != ".git") {
            continue;
        }
        cancel.throwIfCancelled();
        if (node.isSymlink || !node.hasParent() || node.parentId < 0 || node.parentId >= count) {
            continue;
        }
        const DiskNode& parent = scan.nodes[static_cast<size_t>(node.parentId)];
        if (!parent.isDirectory || parent.isSymlink || !parents.insert(node.parentId).second) {
            continue;
        }
        candidates.push_back({scan.path(node.parentId), parent.allocatedBytes, parent.device, parent.inode});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const auto& a, const auto& b) { return a.path < b.path; });
    return candidates;
}

std::string GitWorktreeManager::canonical(const std::string& path) {
    auto unavailable = [] { return GitWorktreeError::unsafe("path is unavailable"); };
    if (!path.starts_with('/')) {
        throw unavailable();
    }
    for (std::string_view component : gittext::pieces(path, '/', false)) {
        if (component == "." || component == "..") {
            throw unavailable();
        }
    }
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
    if (!resolved) {
        throw unavailable();
    }
    std::string real = resolved.get();
    std::string written = systemAliases(path.size() > 1 && path.back() == '/' ? path.substr(0, path.size() - 1) : path);
    if (real != written) {
        throw GitWorktreeError::unsafe("the path traverses a symbolic link");
    }
    return real;
}

WorktreeIdentity GitWorktreeManager::identity(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || S_ISLNK(status.st_mode)) {
        throw GitWorktreeError::unsafe("missing, unreadable or symbolic-link metadata at " + path);
    }
    return {status.st_dev,          status.st_ino,          static_cast<uint16_t>(status.st_mode),
            status.st_size,         status.st_mtim.tv_sec,  status.st_mtim.tv_nsec,
            status.st_ctim.tv_sec,  status.st_ctim.tv_nsec, status.st_uid};
}

TreeFingerprint GitWorktreeManager::treeFingerprint(const ScanResult& scan, const CancellationToken& cancel) {
    struct Entry {
        std::string path;
        const DiskNode* node;
    };
    std::vector<Entry> entries;
    entries.reserve(scan.nodes.size());
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        entries.push_back({scan.path(static_cast<int64_t>(i)), &scan.nodes[i]});
    }
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    for (const Entry& entry : entries) {
        cancel.throwIfCancelled();
        const DiskNode& node = *entry.node;
        char date[64];
        auto end = std::to_chars(date, date + sizeof date, node.modified.unixSeconds()).ptr;
        std::string record = entry.path;
        record.push_back('\0');
        record += std::to_string(node.device) + ":" + std::to_string(node.inode) + ":" +
                  (node.isDirectory ? "true" : "false") + ":" + (node.isSymlink ? "true" : "false") + ":" +
                  std::to_string(node.logicalBytes) + ":" + std::to_string(node.allocatedBytes) + ":" +
                  std::string(date, end);
        record.push_back('\0');
        EVP_DigestUpdate(context.get(), record.data(), record.size());
    }
    TreeFingerprint digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest.data(), &length);
    return digest;
}

std::vector<std::string> GitWorktreeManager::prefix() const {
    if (GitCheckoutProbe::supportsNoLazyFetch()) {
        return {"--no-lazy-fetch", "--no-replace-objects"};
    }
    return {"--no-replace-objects"};
}

std::optional<std::string> GitWorktreeManager::git(const std::string& root, std::vector<std::string> arguments) const {
    std::vector<std::string> full = prefix();
    full.insert(full.end(), arguments.begin(), arguments.end());
    return m_options.run(root, full);
}

GitWorktreeReview GitWorktreeManager::inspect(const GitWorktreeCandidate& candidate,
                                              const std::vector<std::string>& excludedFolders,
                                              const CancellationToken& cancel) const {
    cancel.throwIfCancelled();
    const std::string root = canonical(candidate.path);
    if (!git(root, {"--version"})) {
        throw GitWorktreeError::unknown(
            "installed Git lacks the required local-only (--no-lazy-fetch) inspection support");
    }
    if (FolderExclusions(excludedFolders, true).blocksCleanup(root)) {
        throw GitWorktreeError::unsafe("an excluded folder is inside this worktree");
    }
    const WorktreeIdentity rootIdentity = identity(root);
    if (!rootIdentity.isDirectory() || rootIdentity.device != candidate.device || rootIdentity.inode != candidate.inode ||
        rootIdentity.device == 0 || candidate.inode == 0) {
        throw GitWorktreeError::changed();
    }
    const std::string pointer = root + "/.git";
    const WorktreeIdentity pointerIdentity = identity(pointer);
    if (!pointerIdentity.isRegularFile() && !pointerIdentity.isDirectory()) {
        throw GitWorktreeError::unsafe(".git is not a regular file or directory");
    }
    if (pointerIdentity.owner != ::geteuid()) {
        throw GitWorktreeError::unknown(GitRepositoryGuard::kForeignOwnerReason);
    }
    auto gitPath = [&](const std::string& option) {
        auto answer = git(root, {"rev-parse", "--path-format=absolute", option});
        if (!answer) {
            throw GitWorktreeError::unknown("Git could not resolve " + option);
        }
        return canonical(pathOutput(*answer));
    };
    const std::string commonDirectory = gitPath("--git-common-dir");
    const std::string gitDirectory = gitPath("--git-dir");
    for (const std::string& directory : {gitDirectory, commonDirectory}) {
        if (TrustedPrograms::distrustFolder(directory)) {
            throw GitWorktreeError::unknown(GitRepositoryGuard::kReplaceableReason);
        }
    }
    // From the guard on, every command names the checked repository.
    const std::vector<std::string> pin = GitRepositoryPin{gitDirectory, root}.arguments();
    auto pinned = [&](std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), pin.begin(), pin.end());
        return git(root, std::move(arguments));
    };
    if (auto refusal = GitRepositoryGuard::checkRepository(root, gitDirectory, commonDirectory, m_options.run,
                                                           pin)) {
        refuseGuarded(*refusal);
    }
    // Asked without the pin: git must find this checkout root by itself
    // (a rev-parse starts no program).
    auto top = git(root, {"rev-parse", "--path-format=absolute", "--show-toplevel"});
    if (!top || canonical(pathOutput(*top)) != root) {
        throw GitWorktreeError::unknown("Git does not identify this exact checkout root");
    }
    auto list = pinned({"worktree", "list", "--porcelain", "-z"});
    if (!list) {
        throw GitWorktreeError::unknown("Git could not list this repository's worktrees");
    }
    std::vector<WorktreeListing> matching;
    for (WorktreeListing& listing : parseList(*list)) {
        if (systemAliases(listing.path) == root) {
            matching.push_back(std::move(listing));
        }
    }
    if (matching.size() != 1) {
        throw GitWorktreeError::unknown("this exact checkout is not uniquely registered with Git");
    }
    const WorktreeListing listing = matching[0];

    GitWorktreeReview review;
    review.candidate = candidate;
    review.commonDirectory = commonDirectory;
    review.gitDirectory = gitDirectory;
    review.isMainWorktree = true;
    if (!listing.main && gitDirectory != commonDirectory) {
        // The administration folder's own record must name this checkout too:
        // a ".git" naming another worktree's folder is answered by git with
        // that worktree's HEAD and index, and the removal refuses it.
        if (parentOf(gitDirectory) != commonDirectory + "/worktrees" || !pointerIdentity.isRegularFile() ||
            !recordNamesCheckout(gitDirectory, root)) {
            throw GitWorktreeError::unsafe(".git does not point to this repository's linked-worktree administration directory");
        }
        review.isMainWorktree = false;
    }
    if (!listing.head || !validObjectID(*listing.head) || !sameAfterNewline(pinned({"rev-parse", "--verify", "HEAD"}), *listing.head)) {
        throw GitWorktreeError::unknown("HEAD is missing or changed");
    }
    if (listing.branch) {
        if (!sameAfterNewline(pinned({"symbolic-ref", "--quiet", "HEAD"}), *listing.branch)) {
            throw GitWorktreeError::changed();
        }
    } else if (!listing.detached) {
        throw GitWorktreeError::unknown("HEAD is neither an attached branch nor a verified detached commit");
    }
    GitWorktreeEvidence& evidence = review.evidence;
    evidence.status = pinned({"status", "--porcelain=v1", "-z", "--untracked-files=all",
                                  GitCheckoutProbe::kNestedCheckouts});
    if (evidence.status && validStatus(*evidence.status)) {
        review.changedEntries = GitCheckoutProbe::countChangedEntries(*evidence.status);
    }
    evidence.unique = count(pinned({"rev-list", "--count", "HEAD", "--not", "--branches", "--remotes", "--tags"}));
    if (listing.branch) {
        evidence.upstream = withoutNewline(pinned({"rev-parse", "--symbolic-full-name", "@{upstream}"}));
        if (evidence.upstream) {
            evidence.ahead = count(pinned({"rev-list", "--count", "@{upstream}..HEAD"}));
        }
    }

    auto& blockers = review.removalBlockers;
    if (review.isMainWorktree) {
        blockers.push_back("The main checkout cannot be removed as a linked worktree.");
    }
    if (listing.locked) {
        blockers.push_back(listing.locked->empty() ? "Locked worktree." : "Locked worktree: " + *listing.locked);
    }
    if (listing.prunable) {
        blockers.push_back("Git marks this registration prunable; inspect or repair it manually: " + *listing.prunable);
    }
    if (!review.changedEntries) {
        blockers.push_back("Working-tree status is unavailable, incomplete or too large.");
    } else if (*review.changedEntries != 0) {
        blockers.push_back("Modified, staged or untracked files remain.");
    }
    if (!evidence.unique) {
        blockers.push_back("Commit reachability is unknown.");
    } else if (*evidence.unique != 0) {
        blockers.push_back("HEAD contains commits reachable from no branch, remote or tag.");
    }
    if (listing.branch) {
        if (!evidence.upstream || !evidence.ahead) {
            blockers.push_back("No verified upstream or ahead count; unpushed-commit safety is unknown.");
        } else if (*evidence.ahead != 0) {
            blockers.push_back("This branch has commits ahead of its upstream.");
        }
    }
    struct stat modules {};
    if (!review.isMainWorktree && ::lstat((gitDirectory + "/modules").c_str(), &modules) == 0) {
        blockers.push_back(kSubmoduleBlocker);
    }
    if (blockers.empty()) {
        checkRescan(root, excludedFolders, review, cancel);
    }

    evidence.root = rootIdentity;
    evidence.pointer = pointerIdentity;
    evidence.common = identity(commonDirectory);
    evidence.admin = identity(gitDirectory);
    evidence.listing = listing;
    if (!(identity(root) == rootIdentity) || !(identity(pointer) == pointerIdentity) ||
        !sameAfterNewline(pinned({"rev-parse", "--verify", "HEAD"}), *listing.head)) {
        throw GitWorktreeError::changed();
    }
    review.branch = listing.branch;
    review.head = *listing.head;
    review.aheadOfUpstream = evidence.ahead;
    review.upstream = evidence.upstream;
    review.commitsOnlyHere = evidence.unique;
    review.lockReason = listing.locked;
    review.prunableReason = listing.prunable;
    return review;
}

void GitWorktreeManager::checkRescan(const std::string& root, const std::vector<std::string>& excluded,
                                     GitWorktreeReview& review, const CancellationToken& cancel) const {
    ScanResult scan = m_options.rescan(root, excluded, cancel);
    if (scan.nodes.empty()) {
        throw GitWorktreeError::unknown("the current directory could not be scanned");
    }
    CleanupSafety::validate(root, scan.nodes[0], parentOf(root));
    if (scan.skipped != 0 || !scan.errors.empty() || scan.nodes[0].scanIncomplete()) {
        review.removalBlockers.push_back(kIncompleteRescan);
        return;
    }
    bool nestedRepository = std::any_of(scan.nodes.begin(), scan.nodes.end(), [](const DiskNode& node) {
        return node.name == ".git" && node.parentId > 0;
    });
    if (nestedRepository) {
        review.removalBlockers.push_back(kSubmoduleBlocker);
        return;
    }
    review.tree = treeFingerprint(scan, cancel);
    try {
        m_options.activeUse({root}, cancel);
    } catch (const CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        review.removalBlockers.push_back(error.what());
    }
}

}  // namespace diskcore
