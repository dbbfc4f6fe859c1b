// SPDX-License-Identifier: MIT
// The one way the engine asks git a question: /usr/bin/git, read-only, with
// a fixed environment, a time limit and an output cap; and the local counts
// of one checkout.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace diskcore {

// Runs git in `folder` with `arguments` and returns its standard output, or
// nothing when git gave no clean answer. Must be safe to call from any
// thread. A missing answer is never a clean state.
using GitRunner =
    std::function<std::optional<std::string>(const std::string& folder, const std::vector<std::string>& arguments)>;

// Three local counts of one checkout; absent where git gave no answer.
struct GitCheckoutEvidence {
    std::optional<int64_t> changedEntries;
    std::optional<int64_t> unpushedCommits;
    std::optional<int64_t> stashes;
    friend bool operator==(const GitCheckoutEvidence&, const GitCheckoutEvidence&) = default;
};

// The limits of one read-only run; the defaults are the product's. Tests
// point `executable` at a stand-in to reach the time-out and cap paths.
struct GitReadLimits {
    std::string executable = "/usr/bin/git";
    double timeLimit = 2.0;
    double killGrace = 0.25;
    double drainGrace = 0.25;
    std::size_t maximumOutputBytes = 65536;
};

namespace GitCheckoutProbe {

// The whole environment of every git the engine starts: nothing inherited
// (no HOME, no global or system configuration, no prompts, pathspecs taken
// literally, no lazy fetch, no system attributes, no transport at all).
std::vector<std::pair<std::string, std::string>> environment();

// What every status of the engine says of nested checkouts (submodules):
// a nested checkout counts when the commit it has checked out is not the
// one recorded here, but git looks into nothing of its own files. Counting
// those would make git start a status inside every nested checkout, under
// that checkout's own configuration (its filters), which no guard has read.
inline constexpr const char* kNestedCheckouts = "--ignore-submodules=dirty";

// The options in front of every read-only command: no pager, the file-system
// monitor, the untracked cache, hooks and signature checks off, then "-C"
// and `folder`.
std::vector<std::string> fixedArguments(const std::string& folder);

// Runs `limits.executable` with fixedArguments(folder) + `arguments`,
// standard input and error on the null device. Returns standard output only
// when git exited by itself with status 0 within the time limit, printed at
// most the cap and printed valid UTF-8; the empty text is an answer. A git
// that ignores SIGTERM is killed after the grace. Blocks; any thread.
std::optional<std::string> run(const GitReadLimits& limits, const std::string& folder,
                               const std::vector<std::string>& arguments);

// run() with the product's limits.
std::optional<std::string> runLocal(const std::string& folder, const std::vector<std::string>& arguments);

// runLocal as a GitRunner.
GitRunner localRunner();

// Whether this git knows "--no-lazy-fetch" (asked once per process through
// `run`, "git --no-lazy-fetch --version"); Debian 12's 2.39 does not.
bool supportsNoLazyFetch();

// The number of entries of a NUL-separated porcelain v1 status listing; a
// rename or copy consumes its source path.
int64_t countChangedEntries(std::string_view output);

// A count as rev-list prints it: trimmed of white space, an optional sign
// and decimal digits that fit a signed 64-bit integer; else nothing.
std::optional<int64_t> parseCount(std::string_view output);

// Runs status (nested checkouts as kNestedCheckouts says), the upstream
// rev-list and the stash list (always all three, in this order) through
// `run` and counts them. When `guarded` (the product's road), the
// repository guard runs first and a refusal leaves all three counts absent
// without starting the commands; otherwise each command starts with the
// pinned repository's --git-dir and --work-tree. Never throws.
GitCheckoutEvidence collect(const std::string& folder, const GitRunner& run = localRunner(), bool guarded = true);

}  // namespace GitCheckoutProbe

}  // namespace diskcore
