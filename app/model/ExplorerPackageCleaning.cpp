// SPDX-License-Identifier: MIT
// The explorer model's run of a package manager's own cache cleaner.
#include <algorithm>

#include "diskcore/scan/FolderExclusions.h"
#include "model/ExplorerModel.h"
#include "model/developer/PackageCacheCleaning.h"

namespace zizarer {
namespace {

constexpr const char* kFinishedLine = "Package cleanup finished · Measure again for current totals";

}  // namespace

// Gives the sentence that explains why the cleaner may not start, or none when it may. The first
// hit wins, so running work is named before waiting review items, and those before an exclusion.
std::optional<std::string> ExplorerModel::packageCleanerBlocker(const std::string& cache) const {
    using C = WorkClass;
    for (WorkClass running : {C::scan, C::storage, C::easyMove, C::snapshot, C::macControls, C::conversationExport}) {
        if (m_work.isRunning(running)) {
            return std::string("Another task is running; wait for it to finish.");
        }
    }
    if (m_busy || m_snapshotBusy) {
        return std::string("Another task is running; wait for it to finish.");
    }
    if (!m_staged.empty()) {
        return std::string("Items are waiting in the cleanup review; review or clear them first.");
    }
    // Tested against the present exclusion list, because the cache may have been excluded after it
    // was offered.
    if (diskcore::FolderExclusions(m_excludedFolders, true).blocksCleanup(cache)) {
        return std::string("This cache is now excluded in Settings.");
    }
    return std::nullopt;
}

void ExplorerModel::cleanPackageCache(const PackageCacheTool& tool, const std::string& executable,
                                      const std::string& cache) {
    // Asked again at the start, since work or exclusions may have changed meanwhile. The refusal
    // is silent here; a caller that wants the reason has to ask packageCleanerBlocker itself.
    if (packageCleanerBlocker(cache)) {
        return;
    }
    // The job gets its own copy of all it needs, so later changes to the model's exclusions do not
    // reach a running cleaner.
    PackageCleaningRequest request;
    request.tool = tool;
    request.executable = executable;
    request.cache = cache;
    request.home = m_services.home;
    request.excludedFolders = m_excludedFolders;
    request.environment = m_services.environment;
    const std::string running = "Running " + tool.command() + "…";
    // One token serves both the busy work's cancel action and the job, so stopping the former
    // reaches the command.
    diskcore::CancellationToken token;
    m_busyWork = m_work.begin(WorkKind::packageCleaner, running, [token] { token.cancel(); });
    setCacheCommandNotice(running);
    setProgress(running);

    auto work = [request](const diskcore::CancellationToken& cancel) {
        return PackageCacheCleaning::run(request, cancel);
    };
    auto publish = [this, tool, cache](JobOutcome<PackageToolCommandResult>& outcome) {
        if (outcome.value) {
            setCacheCommandNotice(PackageCacheCleaning::notice(tool, *outcome.value));
            // Any command result, whatever it reports, puts the cache on the list of paths to
            // rescan. The search keeps a path from being listed twice.
            if (std::find(m_cleanupRefreshPaths.begin(), m_cleanupRefreshPaths.end(), cache) ==
                m_cleanupRefreshPaths.end()) {
                auto paths = m_cleanupRefreshPaths;
                paths.push_back(cache);
                setCleanupRefreshPaths(std::move(paths));
            }
        } else if (outcome.cancelled) {
            setCacheCommandNotice(std::string("Cleaner stopped. Cleanup may be partial; measure the cache again."));
        } else {
            setCacheCommandNotice(outcome.errorMessage());
        }
        setProgress(kFinishedLine);
        m_cacheCommandTask = {};
        m_busyWork.finish();
    };
    m_cacheCommandTask = m_jobs.run(std::move(work), std::move(publish), {}, token);
}

}  // namespace zizarer
