// SPDX-License-Identifier: MIT
// The rows of the package cache cleaners: the six tools as located on this
// computer, refreshed on the model's workers.
#pragma once

#include <QObject>
#include <functional>
#include <vector>

#include "model/BackgroundJobs.h"
#include "model/FeatureHost.h"
#include "model/Loadable.h"
#include "model/developer/PackageCacheCleaning.h"

namespace zizarer {

struct ExplorerServices;

// The owner's home, its environment's PATH and its executable test.
PackageToolLocator packageToolLocator(const ExplorerServices& services);

// Owned by the explorer model (`packageCaches()`), reaching it through
// FeatureHost. Interface thread only.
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

signals:
    void locationsChanged();

private:
    FeatureHost& m_host;
    PackageToolLocator m_locator;
    Loadable<std::vector<CacheToolLocation>> m_locations;
    JobHandle m_task;
};

}  // namespace zizarer
