// SPDX-License-Identifier: MIT
// The six package managers on this computer: where each is and where it
// keeps its cache (locating), and the run of one manager's own cleaner after
// the owner reviewed it. The blocking halves run on the model's workers.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/developer/PackageCacheTool.h"
#include "diskcore/developer/PackageToolCommand.h"
#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/scan/FolderExclusions.h"

namespace zizarer {

using diskcore::PackageCacheTool;
using diskcore::PackageToolCommandResult;

// Where locating looks: the home folder, the PATH value (none adds nothing),
// the test of an executable file and the test of who could have placed it
// (another account's copy is passed over). Injectable so that tests put
// fake tools first.
struct PackageToolLocator {
    std::string home;
    std::optional<std::string> path;
    PackageCacheTool::ExecutableTest isExecutable;
    diskcore::TrustedPrograms::TrustTest trust = diskcore::TrustedPrograms::distrust;
    const diskcore::ProcessRunner* runner = &diskcore::ChildProcessRunner::shared();
};

// One located tool: its executable and the cache it reported, or the note
// that says why there is no cache.
struct CacheToolLocation {
    PackageCacheTool tool = PackageCacheTool::Kind::npm;
    std::optional<std::string> executable;
    std::optional<std::string> cache;
    std::string note;  // empty when a cache is present
    // The copies passed over because another account could have placed or
    // changed them ("Skipped <path>: <reason>." each); empty for none.
    std::string skipped;

    bool operator==(const CacheToolLocation&) const = default;
};

// What one cleaner run needs, captured on the interface thread.
struct PackageCleaningRequest {
    PackageCacheTool tool = PackageCacheTool::Kind::npm;
    std::string executable;
    std::string cache;  // the folder the owner reviewed
    std::string home;
    std::vector<std::string> excludedFolders;
    // HOMEBREW_LOGS, HOMEBREW_TEMP and XDG_CACHE_HOME are read from here.
    std::map<std::string, std::string> environment;
    const diskcore::ProcessRunner* runner = &diskcore::ChildProcessRunner::shared();
};

namespace PackageCacheCleaning {

inline constexpr const char* kToolNotFound = "Tool not found in standard locations or PATH";
inline constexpr const char* kCacheExcluded = "Cache excluded in Settings";
inline constexpr double kCleanerTimeLimit = 300;
inline constexpr size_t kOutputCap = 262144;

// The six rows in PackageCacheTool::allCases() order. Runs the tools one
// after the other (each query bounded by its time limit). A cancellation
// becomes the remaining rows' note. Blocks; any thread.
std::vector<CacheToolLocation> locate(const PackageToolLocator& locator,
                                      const std::vector<std::string>& excludedFolders,
                                      const diskcore::CancellationToken& cancel);

// Homebrew's two cleanup scopes on Linux: HOMEBREW_LOGS, else
// $XDG_CACHE_HOME/Homebrew/Logs (when absolute), else
// home/.cache/Homebrew/Logs; and HOMEBREW_TEMP, else /tmp. Pure.
std::vector<std::string> homebrewScopes(const std::map<std::string, std::string>& environment,
                                        const std::string& home);

// Asks the tool for its cache again and runs its cleaner in the home folder
// (300 s, 262,144 bytes, standard error merged); a non-zero status is a
// result. Throws "CacheCleaner" code 3 when the cache is now another folder
// or excluded, 4 when Homebrew's prefix cannot be checked or holds an
// excluded folder, 5 when a Homebrew scope is relative or excluded; passes
// the tool query's and the runner's errors (CancelledError included) on.
// Blocks; any thread.
PackageToolCommandResult run(const PackageCleaningRequest& request, const diskcore::CancellationToken& cancel);

// The notice after a run: "<command> finished. Measure again…" or
// "<command> exited with status N. Measure again…", a line feed and the
// output. Pure.
std::string notice(const PackageCacheTool& tool, const PackageToolCommandResult& result);

// Failures of the cleaning run (domain "CacheCleaner").
diskcore::EngineError cacheChangedError();        // code 3
diskcore::EngineError homebrewPrefixError();      // code 4
diskcore::EngineError homebrewScopeError();      // code 5

}  // namespace PackageCacheCleaning

}  // namespace zizarer
