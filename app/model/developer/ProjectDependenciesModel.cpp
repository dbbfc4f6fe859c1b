// SPDX-License-Identifier: MIT
#include "model/developer/ProjectDependenciesModel.h"

#include <QPointer>
#include <cstdlib>

#include "diskcore/foundation/Paths.h"
#include "model/AppLog.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/developer/DeveloperModule.h"

namespace zizarer {

namespace {

// The home folder's cache folders: Library/Caches, and on Linux
// $XDG_CACHE_HOME (default ~/.cache).
std::vector<std::string> homeCacheFolders(const std::string& home) {
    // Both entries are standardized because the scan handler compares them as plain strings with
    // the scanned path, which it standardizes too.
    std::vector<std::string> folders{diskcore::paths::standardized(diskcore::paths::appending(home, "Library/Caches"))};
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    // Only an absolute XDG_CACHE_HOME counts. With home /home/a, a value that is unset, empty or
    // relative such as "cache" gives /home/a/.cache.
    folders.push_back(diskcore::paths::standardized(
        xdg && *xdg == '/' ? std::string(xdg) : diskcore::paths::appending(home, ".cache")));
    return folders;
}

}  // namespace

ProjectDependenciesModel::ProjectDependenciesModel(FeatureHost& host, ProjectDependencyEngine engine, QObject* parent)
    : QObject(parent), m_host(host), m_engine(std::move(engine)) {
    connect(&host, &FeatureHost::scanStarting, this, &ProjectDependenciesModel::scanStarts);
    connect(&host, &FeatureHost::scanCompleted, this,
            [this](const std::string& scannedPath, const StringList& promptAvoidance) {
                // A non-empty list means the scan left folders out, so it was not a whole scan and
                // starts no walk.
                if (!promptAvoidance.empty()) {
                    return;
                }
                const std::string scanned = diskcore::paths::standardized(scannedPath);
                for (const auto& caches : homeCacheFolders(m_host.services().home)) {
                    // Only the cache folder itself matches, not a folder below or above it.
                    // Returning at the first match keeps the walk single when both entries name
                    // the same folder.
                    if (scanned == caches) {
                        discover({});
                        return;
                    }
                }
            });
}

ProjectDependenciesModel::~ProjectDependenciesModel() { m_task.cancel(); }

void ProjectDependenciesModel::publish(Loadable<std::optional<ProjectDependencyDiscovery>> next) {
    publishFeatureValue(m_host, *this, m_discovery, std::move(next), &ProjectDependenciesModel::discoveryChanged);
}

// Ends the walk of the previous scan completely. The ticket is finished here because the callback
// of a cancelled walk returns without doing so.
void ProjectDependenciesModel::scanStarts() {
    m_task.cancel();
    m_task = {};
    m_work.finish();
    // Cancelling cannot recall partial results already posted to the interface thread; the new
    // generation makes them drop themselves.
    m_generation = QUuid::createUuid();
    publish({});
}

void ProjectDependenciesModel::discover(std::vector<std::string> promptAvoidanceFolders) {
    auto next = m_discovery;
    next.loading = true;
    publish(std::move(next));
    m_work = m_host.work().begin(WorkKind::projectDependencies, "Finding project dependencies");
    const QUuid generation = m_generation;
    auto excluded = m_host.excludedFolders();
    auto discover = m_engine.discover;
    auto home = m_host.services().home;
    // The progress callback runs on a worker, so it only carries this guarded pointer along; the
    // pointer is tested in the posted function.
    QPointer<ProjectDependenciesModel> self(this);
    auto* jobs = &m_host.jobs();
    auto progress = [self, jobs, generation](const ProjectDependencyDiscovery& partial) {
        jobs->post([self, generation, partial] {
            // The loading test drops a partial result that arrives after the final one, which it
            // would otherwise overwrite.
            if (!self || self->m_generation != generation || !self->m_discovery.loading) {
                return;
            }
            const auto& published = self->m_discovery.value;
            // Progress may only grow: with 400 directories shown, a partial of 300 or 400 is
            // dropped and one of 500 is published. The first partial needs at least one directory.
            if (published ? partial.directoriesVisited > published->directoriesVisited
                          : partial.directoriesVisited > 0) {
                auto next = self->m_discovery;
                next.value = partial;
                self->publish(std::move(next));
            }
        });
    };
    diskcore::CancellationToken token;
    // Everything captured is a local copy, so the walk reads no member of the model from the
    // worker.
    auto work = [=](const diskcore::CancellationToken& cancel) {
        return discover(home, excluded, promptAvoidanceFolders, kDirectoryLimit, kTimeLimit, progress, cancel);
    };
    auto isCurrent = [this, generation, token] { return !token.isCancelled() && m_generation == generation; };
    auto done = [this](JobOutcome<ProjectDependencyDiscovery>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        auto next = m_discovery;
        if (outcome.value) {
            next.value = std::move(*outcome.value);
        } else {
            // The partial result stays on show.
            logFailure(lcDeveloper, "Could not finish the project dependency discovery", outcome.error);
        }
        // Loading ends after a failure as well, since scanStarts() is otherwise the only way out
        // of that state.
        next.loading = false;
        publish(std::move(next));
        m_work.finish();
    };
    m_task = m_host.jobs().run(std::move(work), std::move(done), std::move(isCurrent), token);
}

}  // namespace zizarer
