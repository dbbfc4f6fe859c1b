// SPDX-License-Identifier: MIT
#include "model/developer/PackageCacheCleaning.h"

#include "diskcore/developer/PackageCacheCleanerError.h"

namespace zizarer::PackageCacheCleaning {
namespace {

// Tool output usually ends in a newline, which would spoil a path comparison: "/opt/homebrew\n"
// becomes "/opt/homebrew". Text of nothing but white space gives an empty string.
std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// A variable that is set but empty returns an empty string, not none; homebrewScopes() relies on
// the difference.
std::optional<std::string> variable(const std::map<std::string, std::string>& environment, const char* name) {
    const auto found = environment.find(name);
    return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
}

// The errors built here share one domain, so the code is what tells them apart.
diskcore::EngineError cleanerError(int code, std::string sentence) {
    return {std::string(diskcore::PackageCacheCleanerError::kDomain), code, std::move(sentence)};
}

// Homebrew's prefix must be absolute and free of excluded folders, and so
// must its logs and temporary scopes.
void checkHomebrew(const PackageCleaningRequest& request, const diskcore::FolderExclusions& exclusions,
                   const diskcore::CancellationToken& cancel) {
    const auto prefix = diskcore::PackageToolCommand::run(request.executable, {"--prefix"}, request.home,
                                                          PackageCacheTool::kQueryTimeLimit, kOutputCap, false, true,
                                                          cancel, *request.runner);
    const std::string path = trimmed(prefix.output);
    // The empty test has to come before front(), which is undefined on an empty string. A failed
    // query is refused just like an excluded prefix, since its output cannot be relied on.
    if (prefix.status != 0 || path.empty() || path.front() != '/' || exclusions.blocksCleanup(path)) {
        throw homebrewPrefixError();
    }
    // Both scopes have to pass before run() goes on to the cleaner; an empty or relative one is
    // refused, because it cannot be matched against excluded folders as an absolute path.
    for (const std::string& scope : homebrewScopes(request.environment, request.home)) {
        if (scope.empty() || scope.front() != '/' || exclusions.blocksCleanup(scope)) {
            throw homebrewScopeError();
        }
    }
}

}  // namespace

diskcore::EngineError cacheChangedError() {
    return cleanerError(3, "The cache location or exclusions changed. Refresh tools and review again.");
}

diskcore::EngineError homebrewPrefixError() {
    return cleanerError(4, "Homebrew’s installed prefix could not be checked or contains an excluded folder. Its "
                           "cleaner was not run.");
}

diskcore::EngineError homebrewScopeError() {
    return cleanerError(5, "Homebrew’s logs or temporary cleanup scope contains an excluded folder. Its cleaner was "
                           "not run.");
}

// Gives one row for each tool in allCases() order, whatever goes wrong with it: a failure becomes
// that row's note and the loop moves on. `cache` is filled in only when the folder was found and
// is not excluded.
std::vector<CacheToolLocation> locate(const PackageToolLocator& locator,
                                      const std::vector<std::string>& excludedFolders,
                                      const diskcore::CancellationToken& cancel) {
    const diskcore::FolderExclusions exclusions(excludedFolders, true);
    std::vector<CacheToolLocation> rows;
    for (const PackageCacheTool& tool : PackageCacheTool::allCases()) {
        diskcore::ProgramSearch search = tool.search(locator.home, locator.path, locator.isExecutable, locator.trust);
        CacheToolLocation row{tool, search.program, {}, {}, search.skippedSentence()};
        // Leaving here keeps the code below from dereferencing an empty executable.
        if (!row.executable) {
            row.note = kToolNotFound;
            rows.push_back(std::move(row));
            continue;
        }
        try {
            // Checked inside the try, so cancelling does not throw away the rows gathered so far;
            // the remaining tools that were found get the cancelled note.
            cancel.throwIfCancelled();
            std::string cache = tool.cacheDirectory(*row.executable, locator.home, cancel, *locator.runner);
            if (exclusions.blocksCleanup(cache)) {
                row.note = kCacheExcluded;
            } else {
                row.cache = std::move(cache);
            }
        } catch (const diskcore::CancelledError&) {
            row.note = "Locating was cancelled.";
        } catch (const std::exception& error) {
            row.note = error.what();
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Returns the logs folder first, then the temporary folder, which is "/tmp" unless HOMEBREW_TEMP
// is set.
std::vector<std::string> homebrewScopes(const std::map<std::string, std::string>& environment,
                                        const std::string& home) {
    std::string logs;
    if (auto set = variable(environment, "HOMEBREW_LOGS")) {
        // Taken as it stands, even when empty or relative; checkHomebrew() then refuses it instead
        // of a default quietly taking its place.
        logs = *set;
    } else if (auto cache = variable(environment, "XDG_CACHE_HOME"); cache && !cache->empty() && cache->front() == '/') {
        // An XDG_CACHE_HOME of "/data/cache" gives "/data/cache/Homebrew/Logs". An empty or
        // relative value is passed over in favour of the default under the home.
        logs = *cache + "/Homebrew/Logs";
    } else {
        logs = home + "/.cache/Homebrew/Logs";
    }
    return {logs, variable(environment, "HOMEBREW_TEMP").value_or("/tmp")};
}

PackageToolCommandResult run(const PackageCleaningRequest& request, const diskcore::CancellationToken& cancel) {
    const diskcore::FolderExclusions exclusions(request.excludedFolders, true);
    // The tool is asked again right before cleaning, because its configuration may have changed
    // since the request was made. The answer has to equal the requested cache exactly, and the
    // exclusions are tested anew.
    const std::string now = request.tool.cacheDirectory(request.executable, request.home, cancel, *request.runner);
    if (now != request.cache || exclusions.blocksCleanup(now)) {
        throw cacheChangedError();
    }
    // Homebrew has its prefix, logs and temporary folder checked as well as its cache; a failed
    // check throws before the cleaner starts.
    if (request.tool.kind() == PackageCacheTool::Kind::brew) {
        checkHomebrew(request, exclusions, cancel);
    }
    // A non-zero exit status is not turned into an error here; it goes back in the result for
    // notice() to put into words.
    return diskcore::PackageToolCommand::run(request.executable, request.tool.arguments(), request.home,
                                             kCleanerTimeLimit, kOutputCap, false, true, cancel, *request.runner);
}

// A status of 1 reads "exited with status 1" after the command, and 0 reads "finished". The tool's
// own output follows unchanged on the next line.
std::string notice(const PackageCacheTool& tool, const PackageToolCommandResult& result) {
    const std::string outcome =
        result.status == 0 ? std::string("finished") : "exited with status " + std::to_string(result.status);
    return tool.command() + " " + outcome + ". Measure again to update sizes; partial cleanup is possible.\n" +
           result.output;
}

}  // namespace zizarer::PackageCacheCleaning
