// SPDX-License-Identifier: MIT
#include "model/developer/PackageCachesModel.h"

#include "diskcore/scan/FolderExclusions.h"
#include "model/ExplorerServices.h"
#include "model/developer/DeveloperModule.h"

namespace zizarer {

namespace {

// Runs two kinds of background job over the package managers' caches: a locating pass that fills
// the rows, and one manager's cleaner on one cache. Each job copies its inputs on the interface
// thread, leaves the blocking half to the host's jobs and publishes from its second callback. They
// keep separate handles, so cancel() here stops only locating, while the host's cancelRequested
// stops only the cleaner. A cleaner run also holds a work ticket from its start until its publish
// callback finishes it.
constexpr const char* kFinishedLine = "Package cleanup finished · Measure again for current totals";

}  // namespace

PackageToolLocator packageToolLocator(const ExplorerServices& services) {
    PackageToolLocator locator;
    locator.home = services.home;
    if (const auto path = services.environment.find("PATH"); path != services.environment.end()) {
        // Without a PATH entry the optional stays unset, which is not the same as a PATH that is
        // present but empty.
        locator.path = path->second;
    }
    locator.isExecutable = services.isExecutableFile;
    locator.trust = services.programTrust;
    return locator;
}

PackageCachesModel::PackageCachesModel(FeatureHost& host, PackageToolLocator locator)
    : m_host(host), m_locator(std::move(locator)) {
    // The handle is read when the signal comes, so this one connection serves every later cleaner
    // run.
    connect(&host, &FeatureHost::cancelRequested, this, [this] { m_cleanerTask.cancel(); });
}

PackageCachesModel::~PackageCachesModel() {
    m_task.cancel();
    m_cleanerTask.cancel();
}

void PackageCachesModel::setCacheCommandNotice(std::optional<std::string> notice) {
    publishFeatureValue(m_host, *this, m_cacheCommandNotice, std::move(notice),
                        &PackageCachesModel::cacheCommandNoticeChanged);
}

std::optional<std::string> PackageCachesModel::packageCleanerBlocker(const std::string& cache) const {
    if (auto reason = m_host.work().blockReason(WorkRequest::packageCleaner)) {
        return reason;
    }
    // Built from the exclusions of this moment, so a folder excluded after the review already
    // counts.
    if (diskcore::FolderExclusions(m_host.excludedFolders(), true).blocksCleanup(cache)) {
        return std::string("This cache is now excluded in Settings.");
    }
    return std::nullopt;
}

void PackageCachesModel::cleanPackageCache(const PackageCacheTool& tool, const std::string& executable,
                                           const std::string& cache) {
    if (packageCleanerBlocker(cache)) {
        return;
    }
    const ExplorerServices& services = m_host.services();
    PackageCleaningRequest request;
    request.tool = tool;
    request.executable = executable;
    request.cache = cache;
    request.home = services.home;
    request.excludedFolders = m_host.excludedFolders();
    request.environment = services.environment;
    const std::string running = "Running " + tool.command() + "…";
    diskcore::CancellationToken token;
    // The ticket's stop callback and the job started below share one token; with separate tokens,
    // stopping the work would not reach the cleaner.
    m_cleanerWork = m_host.work().begin(WorkKind::packageCleaner, running, [token] { token.cancel(); });
    setCacheCommandNotice(running);
    m_host.announceStatus(running);

    auto work = [request](const diskcore::CancellationToken& cancel) {
        return PackageCacheCleaning::run(request, cancel);
    };
    auto publish = [this, tool, cache](JobOutcome<PackageToolCommandResult>& outcome) {
        // A non-zero exit status is a value too: a cleaner that ends with status 1 gets its notice
        // and has its cache added for rescanning.
        if (outcome.value) {
            setCacheCommandNotice(PackageCacheCleaning::notice(tool, *outcome.value));
            m_host.addCleanupRefreshPath(cache);
        } else if (outcome.cancelled) {
            setCacheCommandNotice(std::string("Cleaner stopped. Cleanup may be partial; measure the cache again."));
        } else {
            setCacheCommandNotice(outcome.errorMessage());
        }
        m_host.announceStatus(kFinishedLine);
        m_cleanerTask = {};
        // The ticket is finished last, so the coordinator counts the run as work until the notice
        // and the refresh path are in place.
        m_cleanerWork.finish();
    };
    // No isCurrent test is passed, because a stopped run must still reach publish, where the
    // running notice is replaced and the ticket finished.
    m_cleanerTask = m_host.jobs().run(std::move(work), std::move(publish), {}, token);
}

void PackageCachesModel::refresh() {
    if (m_locations.loading) {
        return;
    }
    auto next = m_locations;
    next.begin();
    publishFeatureValue(m_host, *this, m_locations, std::move(next), &PackageCachesModel::locationsChanged);
    // The locator is copied, so setLocator() during a pass changes only the next one.
    auto work = [locator = m_locator, excluded = m_host.excludedFolders()](const diskcore::CancellationToken& token) {
        return PackageCacheCleaning::locate(locator, excluded, token);
    };
    auto publish = [this](JobOutcome<std::vector<CacheToolLocation>>& outcome) {
        auto next = m_locations;
        if (outcome.value) {
            next.succeed(std::move(*outcome.value));
        } else {
            next.fail(lcDeveloper, outcome.cancelled ? "Locating was cancelled." : outcome.errorMessage());
        }
        publishFeatureValue(m_host, *this, m_locations, std::move(next), &PackageCachesModel::locationsChanged);
    };
    m_task = m_host.jobs().run(std::move(work), std::move(publish));
}

void PackageCachesModel::cancel() {
    m_task.cancel();
}

}  // namespace zizarer
