// SPDX-License-Identifier: MIT
#include "model/developer/PackageCachesModel.h"

#include "model/ExplorerServices.h"

namespace zizarer {

PackageToolLocator packageToolLocator(const ExplorerServices& services) {
    PackageToolLocator locator;
    locator.home = services.home;
    if (const auto path = services.environment.find("PATH"); path != services.environment.end()) {
        locator.path = path->second;
    }
    locator.isExecutable = services.isExecutableFile;
    return locator;
}

PackageCachesModel::PackageCachesModel(FeatureHost& host, PackageToolLocator locator)
    : m_host(host), m_locator(std::move(locator)) {}

PackageCachesModel::~PackageCachesModel() {
    m_task.cancel();
}

void PackageCachesModel::refresh() {
    if (m_locations.loading) {
        return;
    }
    auto next = m_locations;
    next.begin();
    publishFeatureValue(m_host, *this, m_locations, std::move(next), &PackageCachesModel::locationsChanged);
    auto work = [locator = m_locator, excluded = m_host.excludedFolders()](const diskcore::CancellationToken& token) {
        return PackageCacheCleaning::locate(locator, excluded, token);
    };
    auto publish = [this](JobOutcome<std::vector<CacheToolLocation>>& outcome) {
        auto next = m_locations;
        if (outcome.value) {
            next.succeed(std::move(*outcome.value));
        } else {
            next.fail(outcome.cancelled ? "Locating was cancelled." : outcome.errorMessage());
        }
        publishFeatureValue(m_host, *this, m_locations, std::move(next), &PackageCachesModel::locationsChanged);
    };
    m_task = m_host.jobs().run(std::move(work), std::move(publish));
}

void PackageCachesModel::cancel() {
    m_task.cancel();
}

}  // namespace zizarer
