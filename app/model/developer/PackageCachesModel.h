// SPDX-License-Identifier: MIT
// The package cache cleaners: the six tools as located on this computer,
// refreshed on the session's workers, and the run of one tool's own cleaner.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"
#include "model/developer/PackageCacheCleaning.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

struct ExplorerServices;

// The owner's home, its environment's PATH and its executable test.
PackageToolLocator packageToolLocator(const ExplorerServices& services);

// A model of the developer module, reaching the session through FeatureHost.
// Interface thread only.
class PackageCachesModel : public QObject {
    Q_OBJECT

public:
    // `host` must outlive the model; `locator` says where tools are looked
    // for (the home, PATH and executable test of the owner's services).
    PackageCachesModel(FeatureHost& host, PackageToolLocator locator);
    ~PackageCachesModel() override;

    // The six rows of the last refresh (none before the first), and whether
    // a refresh runs.
    const Loadable<std::vector<CacheToolLocation>>& locations() const { return m_locations; }

    // Locates the six tools again with the exclusions of now. Does nothing
    // while a refresh runs, so two quick presses make one pass.
    void refresh();
    // Looks for tools through `locator` from the next refresh on (the
    // screenshot run's fixture home).
    void setLocator(PackageToolLocator locator) { m_locator = std::move(locator); }
    // Stops a running refresh; its rows are dropped.
    void cancel();

    // Why a cleaner run of the reviewed `cache` may not start now, as the
    // sentence the review sheet shows; none when it may: the coordinator's
    // packageCleaner row (other work runs, items are staged), then whether
    // the cache is excluded.
    std::optional<std::string> packageCleanerBlocker(const std::string& cache) const;
    // Runs `tool`'s own cleaner after asking it again for its cache (which
    // must still be `cache`) on the session's workers, as storage work;
    // silently does nothing while packageCleanerBlocker() names a reason.
    // Publishes cacheCommandNotice and the status line and, after the
    // cleaner ran, adds `cache` to the paths to rescan. The session's
    // cancel() stops it.
    void cleanPackageCache(const PackageCacheTool& tool, const std::string& executable, const std::string& cache);
    // What the last cleaner run said (or that one runs); none before one.
    const std::optional<std::string>& cacheCommandNotice() const { return m_cacheCommandNotice; }
    // Screenshot and test states.
    void setCacheCommandNotice(std::optional<std::string> notice);

signals:
    void locationsChanged();
    void cacheCommandNoticeChanged();

private:
    FeatureHost& m_host;
    PackageToolLocator m_locator;
    Loadable<std::vector<CacheToolLocation>> m_locations;
    JobHandle m_task;
    std::optional<std::string> m_cacheCommandNotice;
    JobHandle m_cleanerTask;
    WorkTicket m_cleanerWork;
};

}  // namespace zizarer
