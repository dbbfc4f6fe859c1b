// SPDX-License-Identifier: MIT
// Refuses repositories that git cannot be trusted to read without starting
// one of their programs or reaching the network.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/git/GitCheckoutProbe.h"

namespace diskcore {

// Why a repository is not read.
struct GitGuardRefusal {
    enum class Kind {
        partialClone,  // missing objects could be fetched over the network
        programs,      // local or worktree configuration names a program
        foreignOwner,  // its git directory belongs to another user
        unreadable,    // git gave no answer about the repository
    };
    Kind kind = Kind::unreadable;
    std::string reason;
    // The key that named a program (programs only).
    std::string key;
    friend bool operator==(const GitGuardRefusal&, const GitGuardRefusal&) = default;
};

// The repository a check approved, as it was checked: every later git
// command names it, so that git finds no other repository through a `.git`
// link someone changed in the meantime.
struct GitRepositoryPin {
    std::string gitDirectory;             // absolute, links resolved
    std::optional<std::string> workTree;  // none for a bare repository
    // "--git-dir=<gitDirectory>" and, with a work tree,
    // "--work-tree=<workTree>": the options to put before git's command.
    std::vector<std::string> arguments() const;
    friend bool operator==(const GitRepositoryPin&, const GitRepositoryPin&) = default;
};

// What a check said: a refusal, or the pinned repository git may read.
struct GitGuardVerdict {
    std::optional<GitGuardRefusal> refusal;
    std::optional<GitRepositoryPin> pin;
};

namespace GitRepositoryGuard {

inline constexpr const char* kPartialCloneReason =
    "this is a partial clone: Git could fetch missing objects over the network, so it is not inspected";
inline constexpr const char* kProgramsReason =
    "the repository's configuration names programs for Git to run, which this review does not start";
inline constexpr const char* kForeignOwnerReason =
    "this repository belongs to another user, so Git does not read it";
inline constexpr const char* kUnreadableReason = "Git could not read this repository's configuration";
inline constexpr const char* kReplaceableReason =
    "another account could replace this repository's Git folder, so Git does not read it";

// Whether a configuration key (as `git config --list` prints it: section and
// name lower-cased, subsection as written) names a program git may start:
// filters, diff and merge drivers, gpg, pagers, editors, ssh, askpass,
// credential helpers and remote commands. Letter case of the key is ignored.
bool namesProgram(std::string_view key);

// Judges one `git config --list --includes --show-scope -z` listing: a
// partial clone (extensions.partialClone, or a true remote.*.promisor in any
// scope) first, then a program named in the local or worktree scope. An
// unparsable listing refuses as unreadable.
std::optional<GitGuardRefusal> judgeListing(std::string_view listing);

// The git directories of submodules kept under `gitDirectory`'s "modules"
// folder, nested ones included (a folder holding a "HEAD" file is one),
// without following symbolic links, in sorted order.
std::vector<std::string> submoduleDirectories(const std::string& gitDirectory);

// Whether `path` (not followed when a link) belongs to another user than
// this process's effective one; an unreadable path counts as foreign.
bool isForeign(const std::string& path);

// Checks the repository whose common git directory is `commonDirectory` and
// whose own git directory is `gitDirectory`, as seen from `folder`: both
// directories owned by this user, then the configuration listing of
// `folder` (asked with `pinned` before the command, so of exactly these
// directories when given) and of every submodule repository under either
// directory (each named by its own --git-dir). Returns the first refusal,
// or nothing when git may read it.
std::optional<GitGuardRefusal> checkRepository(const std::string& folder, const std::string& gitDirectory,
                                               const std::string& commonDirectory, const GitRunner& run,
                                               const std::vector<std::string>& pinned = {});

// The same for a folder inside a checkout: asks git once for the two
// directories and the work tree (no answer refuses as unreadable), resolves
// their links, refuses directories another account could replace (a folder
// on the way that it owns or may write in, as the trusted-program rules
// say) and checks the pinned repository. The pin is given when nothing was
// refused; every later command must carry its arguments().
GitGuardVerdict checkAndPin(const std::string& folder, const GitRunner& run);

// checkAndPin's refusal alone.
std::optional<GitGuardRefusal> check(const std::string& folder, const GitRunner& run);

}  // namespace GitRepositoryGuard

}  // namespace diskcore
