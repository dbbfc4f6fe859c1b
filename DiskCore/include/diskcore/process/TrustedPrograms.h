// SPDX-License-Identifier: MIT
// The one way the engine picks a program to run from a list of folders:
// only programs no other account can have placed or changed.
#pragma once

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

// A program found but passed over, and why.
struct SkippedProgram {
    std::string path;
    std::string reason;  // "it belongs to another account", ...
    // "Skipped <path>: <reason>."
    std::string sentence() const;
    friend bool operator==(const SkippedProgram&, const SkippedProgram&) = default;
};

// What a search found: the program to run (none when no folder held a
// trusted one) and the copies passed over on the way, in search order.
struct ProgramSearch {
    std::optional<std::string> program;
    std::vector<SkippedProgram> skipped;
    // The skipped copies' sentences joined by single spaces; "" for none.
    std::string skippedSentence() const;
};

namespace TrustedPrograms {

// Says whether a path names an executable regular file (links followed).
using PresenceTest = std::function<bool(const std::string& path)>;
// Says why the program at a path may not run as this user; nothing when
// it may.
using TrustTest = std::function<std::optional<std::string>(const std::string& path)>;

// The folders searched before any other: /usr/local/bin, /usr/bin, /bin.
const std::vector<std::string>& systemFolders();

// True for an executable regular file this process may run (links followed).
bool isExecutableFile(const std::string& path);

// Why the program at the absolute `path` may not run as this user, or
// nothing when it may. Each component is read without following it, from
// "/" down; a symbolic link on the way is followed (at most 40) and its
// target read the same way. Every folder reached must belong to this user
// or root and must not be writable by another account: not by everyone
// unless it is sticky (as /tmp), and not by a group that holds another
// account (a member, or an account whose own group it is). Every link must
// belong to this user or root. The file must be a regular executable one,
// of this user or root, writable by no other account in the same sense.
std::optional<std::string> distrust(const std::string& path);

// The same rules for a folder whose contents say what runs (a repository's
// git folder): why another account could replace or change it, or nothing.
// "/" itself is refused.
std::optional<std::string> distrustFolder(const std::string& path);

// Whether an account other than this user and root is in the group `gid`:
// a member its entry lists, or an account whose own group it is. A group
// without an entry, and a member that cannot be looked up, count as holding
// another account. Sets `name`, when given, to the group's name (else its
// number). The account database is walked under one lock of the process.
// Any thread.
bool groupHoldsAnotherAccount(gid_t gid, std::string* name = nullptr);

// `systemFolders()`, then `ownFolders` in order, then the absolute entries
// of `pathVariable` split at ":" (relative and empty entries dropped;
// nullopt adds nothing); later repeats of a folder dropped.
std::vector<std::string> searchFolders(const std::vector<std::string>& ownFolders,
                                       const std::optional<std::string>& pathVariable);

// The first folder + "/" + `name` in `folders` that `present` accepts and
// `trust` does not refuse; every refused one is listed in `skipped`. A
// folder met again is not searched again. Never fails.
ProgramSearch find(std::string_view name, const std::vector<std::string>& folders,
                   const PresenceTest& present = isExecutableFile, const TrustTest& trust = distrust);

}  // namespace TrustedPrograms

}  // namespace diskcore
