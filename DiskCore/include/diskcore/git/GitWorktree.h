// SPDX-License-Identifier: MIT
// The values of the git worktree review: a checkout a scan found, the
// identities and git answers an inspection gathered, and its errors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Error.h"

namespace diskcore {

// A folder holding a ".git" entry, as the scan recorded it.
struct GitWorktreeCandidate {
    std::string path;
    int64_t allocatedBytes = 0;
    uint64_t device = 0;
    uint64_t inode = 0;
    const std::string& id() const { return path; }
    friend bool operator==(const GitWorktreeCandidate&, const GitWorktreeCandidate&) = default;
};

// The status of a path itself (a link is never followed).
struct WorktreeIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint16_t mode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;
    uint32_t owner = 0;  // not compared: ownership is checked on its own
    bool isDirectory() const;
    bool isRegularFile() const;
    friend bool operator==(const WorktreeIdentity& a, const WorktreeIdentity& b) {
        return a.device == b.device && a.inode == b.inode && a.mode == b.mode && a.size == b.size &&
               a.modifiedSeconds == b.modifiedSeconds && a.modifiedNanoseconds == b.modifiedNanoseconds &&
               a.changedSeconds == b.changedSeconds && a.changedNanoseconds == b.changedNanoseconds;
    }
};

// One registration of `git worktree list --porcelain -z`.
struct WorktreeListing {
    std::string path;
    std::optional<std::string> head;
    std::optional<std::string> branch;  // "refs/heads/..."
    bool detached = false;
    bool bare = false;
    std::optional<std::string> locked;    // the reason, possibly empty
    std::optional<std::string> prunable;  // the reason, possibly empty
    bool main = false;                    // the first registration
    friend bool operator==(const WorktreeListing&, const WorktreeListing&) = default;
};

// Everything a removal obtains again and compares field by field.
struct GitWorktreeEvidence {
    WorktreeIdentity root;
    WorktreeIdentity pointer;  // the checkout's ".git"
    WorktreeIdentity common;   // the common git directory
    WorktreeIdentity admin;    // the checkout's own git directory
    WorktreeListing listing;
    std::optional<std::string> status;  // as git printed it
    std::optional<std::string> upstream;
    std::optional<int64_t> ahead;
    std::optional<int64_t> unique;
    friend bool operator==(const GitWorktreeEvidence&, const GitWorktreeEvidence&) = default;
};

using TreeFingerprint = std::array<uint8_t, 32>;

// The result of one inspection.
struct GitWorktreeReview {
    GitWorktreeCandidate candidate;
    std::string commonDirectory;
    std::string gitDirectory;
    bool isMainWorktree = true;
    std::optional<std::string> branch;
    std::string head;
    std::optional<int64_t> changedEntries;
    std::optional<int64_t> aheadOfUpstream;
    std::optional<std::string> upstream;
    std::optional<int64_t> commitsOnlyHere;
    std::optional<std::string> lockReason;
    std::optional<std::string> prunableReason;
    std::vector<std::string> removalBlockers;
    GitWorktreeEvidence evidence;
    std::optional<TreeFingerprint> tree;  // only when the rescan was complete

    const std::string& id() const { return candidate.path; }
    bool canRemove() const { return removalBlockers.empty(); }
    friend bool operator==(const GitWorktreeReview&, const GitWorktreeReview&) = default;
};

// The worktree engine's errors; the message is the description pages show.
class GitWorktreeError : public EngineError {
public:
    enum class Kind { unsafe = 1, unknown, command, changed };
    static constexpr const char* kDomain = "GitWorktree";
    static constexpr const char* kChangedMessage =
        "The worktree, Git metadata or review evidence changed. Review again; nothing was forced or overwritten.";

    static GitWorktreeError unsafe(const std::string& reason);
    static GitWorktreeError unknown(const std::string& reason);
    static GitWorktreeError command(const std::string& text);
    static GitWorktreeError changed();
    // A failure of the removal road whose message is its own sentence.
    static GitWorktreeError commandSentence(const std::string& sentence);

    Kind kind() const { return static_cast<Kind>(code()); }
    const std::string& reason() const { return m_reason; }

private:
    GitWorktreeError(Kind kind, std::string message, std::string reason)
        : EngineError(kDomain, static_cast<int>(kind), std::move(message)), m_reason(std::move(reason)) {}
    std::string m_reason;
};

}  // namespace diskcore
