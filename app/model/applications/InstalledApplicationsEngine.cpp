// SPDX-License-Identifier: MIT
#include "model/applications/InstalledApplicationsEngine.h"

#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"

namespace zizarer {

// Fills the engine with functions that call the disk core for discovery, sizing, running programs,
// icons and removal plans. The functions that need the sources capture a copy, so the engine may
// outlive the argument.
InstalledApplicationsEngine InstalledApplicationsEngine::system(const diskcore::ApplicationSources& sources) {
    InstalledApplicationsEngine engine;
    engine.discover = [sources](const diskcore::CancellationToken& token) {
        return diskcore::ApplicationDiscovery::discover(sources, token);
    };
    engine.measure = [](const InstalledApplication& app, const diskcore::CancellationToken& token) {
        return diskcore::ApplicationSizing::measure(app, token);
    };
    // No lastUsed: nothing on Linux records when a program was last used.
    engine.running = [] {
        // The new token is held by nobody else, so this reading runs to its end even if the job
        // that asked for it is cancelled.
        return diskcore::RunningApplications::collect(diskcore::LinuxProcessTable::shared(), ::getuid(),
                                                      diskcore::CancellationToken());
    };
    engine.readIcon = [](const std::string& path) {
        // Icons are often links into the theme or the alternatives; follow
        // them, then read the file itself without following again.
        char resolved[PATH_MAX];
        // A missing file or a broken link ends here, and the app is left without icon data instead
        // of failing the discovery.
        if (!::realpath(path.c_str(), resolved)) {
            return std::string();
        }
        try {
            return diskcore::files::readRegularFile(resolved, kMaximumIconBytes);
        } catch (const diskcore::EngineError&) {
            return std::string();
        }
    };
    // For an app that can be removed this way, id is the path of its file, and the AppImage folder
    // is the one folder handed over as its allowed place.
    engine.prepare = [sources](const InstalledApplication& app, const diskcore::CancellationToken& token) {
        return std::make_shared<const ApplicationRemovalPlan>(diskcore::ApplicationRemovalPlan::prepare(
            app.id, {sources.appImageDir}, app.integrationEntries, sources.home, token));
    };
    engine.validate = [](const ApplicationRemovalPlan& plan, const diskcore::CancellationToken& token) {
        plan.validate(token);
    };
    // Takes no token because it runs on the interface thread just before the move, after validate
    // has done the longer check on a worker.
    engine.validateIdentity = [](const ApplicationRemovalPlan& plan) { plan.validateIdentity(); };
    engine.appImageDir = sources.appImageDir;
    return engine;
}

}  // namespace zizarer
