// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/RemovalMeasurement.h"

#include <sys/stat.h>

#include <algorithm>

#include "MeasurementWalk.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/FolderExclusions.h"

namespace diskcore::RemovalMeasurement {
namespace {

constexpr const char* kBadArguments = "Choose 1\u201320 absolute local file or folder paths.";

int workerCount(int parallelism, const std::string& firstRoot) {
    if (parallelism > 0) {
        return std::min(parallelism, 64);
    }
    struct stat status {};
    uint64_t device =
        ::lstat(firstRoot.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
    return DiskScanner::automaticWorkers(firstRoot, device, DiskScanner::activeCores());
}

}  // namespace

PathSelection separateNested(std::vector<std::string> canonical) {
    std::sort(canonical.begin(), canonical.end());
    canonical.erase(std::unique(canonical.begin(), canonical.end()), canonical.end());
    PathSelection selection;
    for (std::string& path : canonical) {
        const std::string* within = nullptr;
        for (auto root = selection.roots.rbegin(); root != selection.roots.rend(); ++root) {
            bool contains = *root == "/" ? path != "/"
                                         : path.size() > root->size() &&
                                               path.compare(0, root->size(), *root) == 0 &&
                                               path[root->size()] == '/';
            if (contains) {
                within = &*root;
                break;
            }
        }
        if (within) {
            selection.nested.push_back({path, *within});
        } else {
            selection.roots.push_back(std::move(path));
        }
    }
    std::sort(selection.nested.begin(), selection.nested.end(),
              [](const auto& a, const auto& b) { return a.path < b.path; });
    return selection;
}

std::string canonicalPath(std::string_view path) {
    std::string standard = paths::standardized(path);
    if (standard == "/") {
        return standard;
    }
    std::string parent = paths::resolvingSymlinks(paths::parent(standard));
    return paths::appending(parent, paths::lastComponent(standard));
}

LiveRemovalReport measure(const std::vector<std::string>& paths,
                          const std::vector<std::string>& excludedFolders, int64_t maximumEntries,
                          const CancellationToken& cancel, int parallelism) {
    if (paths.empty() || paths.size() > kMaximumPaths || maximumEntries < 1) {
        throw removalMeasurementFailure(kBadArguments);
    }
    for (const std::string& path : paths) {
        if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) {
            throw removalMeasurementFailure(kBadArguments);
        }
    }
    const double start = monotonicSeconds();

    std::vector<std::string> canonical;
    canonical.reserve(paths.size());
    for (const std::string& path : paths) {
        canonical.push_back(canonicalPath(path));
    }
    PathSelection selection = separateNested(std::move(canonical));
    const FolderExclusions exclusions(excludedFolders, true);

    MeasurementWalk walk(selection.roots, exclusions, maximumEntries, cancel,
                         workerCount(parallelism, selection.roots.front()));
    walk.run();
    auto [perPath, total] = walk.accumulator().finish();

    LiveRemovalReport report;
    for (size_t i = 0; i < selection.roots.size(); ++i) {
        report.paths.push_back({selection.roots[i], walk.kinds()[i], perPath[i]});
    }
    report.total = total;
    report.missing = walk.missing();
    report.nested = std::move(selection.nested);
    report.skippedEntries = walk.skipped();
    report.cloneMetadata = walk.cloneMetadata();
    report.incomplete =
        report.skippedEntries > 0 || walk.accumulator().isIncomplete() || !report.missing.empty();
    report.warning = LiveRemovalReport::standardWarning();
    report.measuredAt = Date::now();
    report.elapsed = monotonicSeconds() - start;
    return report;
}

}  // namespace diskcore::RemovalMeasurement
