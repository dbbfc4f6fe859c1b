// SPDX-License-Identifier: MIT
#include "model/duplicates/DuplicateSearchEngine.h"

namespace zizarer {

// Wraps the disk engine's finder as a callable. Each call has its own statistics, which the finder
// fills through the environment's pointer.
DuplicateSearchEngine DuplicateSearchEngine::standard() {
    return {[](const diskcore::ScanResult& scan, const DuplicateSearchOptions& options, const DuplicateLog& log,
               const diskcore::CancellationToken& cancel) {
        diskcore::DuplicateSearchStatistics statistics;
        diskcore::DuplicateSearchEnvironment environment;
        environment.statistics = &statistics;
        DuplicateFindings findings;
        findings.groups = diskcore::DuplicateFinder::find(scan, options, log, cancel, environment);
        // Read only after the finder has returned, because the count is filled in during the
        // search.
        findings.changedFiles = statistics.changedFiles;
        return findings;
    }};
}

}  // namespace zizarer
