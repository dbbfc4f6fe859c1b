// SPDX-License-Identifier: MIT
// The project dependency discovery: after a whole scan of the owner's cache
// folder, the home folder is walked for dependency folders (node_modules and
// the like), with partial results published as it goes. A model of the
// developer module; its changes go out with the session's (FeatureHost).
// Interface thread.
#pragma once

#include <QObject>
#include <QUuid>

#include <optional>
#include <string>
#include <vector>

#include "model/BackgroundJobs.h"
#include "model/Loadable.h"
#include "model/developer/ProjectDependencyDiscovery.h"
#include "model/developer/ProjectDependencyEngine.h"
#include "model/work/WorkCoordinator.h"

namespace zizarer {

class FeatureHost;

class ProjectDependenciesModel : public QObject {
    Q_OBJECT

public:
    static constexpr int64_t kDirectoryLimit = 150000;
    static constexpr double kTimeLimit = 45;

    // `host` must outlive the model. Discovers after every published scan
    // of the cache folder (of $XDG_CACHE_HOME, default ~/.cache, or
    // ~/Library/Caches) that left nothing out, with `engine`.
    ProjectDependenciesModel(FeatureHost& host, ProjectDependencyEngine engine, QObject* parent = nullptr);
    ~ProjectDependenciesModel() override;

    // The discovery of the last such scan (none before one, and from the
    // start of every scan); loading while it walks, as work of its own.
    const Loadable<std::optional<ProjectDependencyDiscovery>>& discovery() const { return m_discovery; }

    // Walks the home folder with the exclusions of now, leaving out
    // `promptAvoidanceFolders`; a larger partial result than the one shown
    // is published as it comes.
    void discover(std::vector<std::string> promptAvoidanceFolders);
    // Screenshot and test states.
    void setDiscovery(Loadable<std::optional<ProjectDependencyDiscovery>> discovery) { publish(std::move(discovery)); }

signals:
    void discoveryChanged();

private:
    void publish(Loadable<std::optional<ProjectDependencyDiscovery>> next);
    void scanStarts();

    FeatureHost& m_host;
    ProjectDependencyEngine m_engine;
    Loadable<std::optional<ProjectDependencyDiscovery>> m_discovery;
    // Changes at every scan start: what a discovery of before reports is
    // dropped.
    QUuid m_generation = QUuid::createUuid();
    JobHandle m_task;
    WorkTicket m_work;
};

}  // namespace zizarer
