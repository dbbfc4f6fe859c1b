// SPDX-License-Identifier: MIT
// The npx cache: its entries in a scan, what each holds, and whether a
// removal may touch one that a running npx tool still uses.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One folder of ~/.npm/_npx in a scan (its name is the hash npx chose).
struct NpxCacheEntry {
    int64_t id = 0;
    int64_t allocatedBytes = 0;
    Date modified{};
    std::string name;
    std::optional<std::string> packageSummary;  // filled in later by the page

    friend bool operator==(const NpxCacheEntry&, const NpxCacheEntry&) = default;
};

// Stateless functions over a scan and the file system; any thread may call
// them at the same time. Paths are compared in their standardised form with
// "/System/Volumes/Data/" folded, by whole components. Refusals are
// EngineError("NpxCacheReview", 1, sentence); file-system failures are
// EngineError::posix with the path; a JSON syntax error is the JSON reader's
// error ("JSONDecoder").
namespace NpxCacheReview {

inline constexpr const char* kDomain = "NpxCacheReview";

// The entries of the npx cache folder (home + "/.npm/_npx") found in the
// scan, wherever the scan was rooted: its directory children that are not
// links, oldest first (a stable sort). Empty when the scan lacks the folder.
std::vector<NpxCacheEntry> entries(const ScanResult& scan, std::string_view home);

// The names the entry's tools can be started under: its dependencies' last
// name segments and the keys of each dependency's "bin" object, without
// empty names or names over 200 characters. Reads at most 65,536 bytes per
// manifest, refuses manifests reached through a symbolic link, 0 or more
// than 100 dependencies, and malformed dependency names.
std::set<std::string> commandNames(const std::string& entry);

// One line naming the entry's packages in name order, each with its version
// when that is a semantic version of at most 100 characters, joined by " · ".
// Throws whatever commandNames throws for the entry.
std::string packageSummary(const std::string& entry);

// The entry folders that removing `paths` would touch, sorted by path: every
// folder of the cache when a path is the cache folder or lies above it (at
// most 2,000 items; a symbolic link among them is refused), or the entry
// that holds a path inside the cache (whether or not it still exists).
std::vector<std::string> affectedEntries(const std::vector<std::string>& paths,
                                         std::string_view home);

// Refuses when `processOutput` (one process a line: a decimal id, blanks,
// the full command line, as `ps -o pid=,command=` prints) shows a process
// that may run from one of `entries`: its command line names one of the
// entry's command names as a whole word (after the start, a blank or "/";
// before a blank, "@" or the end; names escaped completely), or contains the
// entry's path followed by "/". Also refuses when no process line can be
// read, and passes commandNames' refusals on.
void validate(const std::vector<std::string>& entries, std::string_view processOutput);

}  // namespace NpxCacheReview

}  // namespace diskcore
