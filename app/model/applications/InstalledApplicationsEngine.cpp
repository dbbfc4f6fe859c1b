// SPDX-License-Identifier: MIT
#include "model/applications/InstalledApplicationsEngine.h"

#include <unistd.h>

#include "diskcore/apps/ApplicationDiscovery.h"

namespace zizarer {

InstalledApplicationsEngine InstalledApplicationsEngine::system(const diskcore::ApplicationSources& sources) {
    InstalledApplicationsEngine engine;
    engine.discover = [sources](const diskcore::CancellationToken& token) {
        return diskcore::ApplicationDiscovery::discover(sources, token);
    };
    engine.measure = [](const InstalledApplication& app, const diskcore::CancellationToken& token) {
        return diskcore::ApplicationSizing::measure(app, token);
    };
    engine.lastUsed = [](const InstalledApplication&) { return std::optional<diskcore::Date>(); };
    engine.running = [] { return diskcore::RunningApplications::collect(::getuid()); };
    engine.prepare = [sources](const InstalledApplication& app, const diskcore::CancellationToken& token) {
        return std::make_shared<const ApplicationRemovalPlan>(diskcore::ApplicationRemovalPlan::prepare(
            app.id, {sources.appImageDir}, app.integrationEntries, sources.home, token));
    };
    engine.validate = [](const ApplicationRemovalPlan& plan, const diskcore::CancellationToken& token) {
        plan.validate(token);
    };
    engine.validateIdentity = [](const ApplicationRemovalPlan& plan) { plan.validateIdentity(); };
    engine.appImageDir = sources.appImageDir;
    return engine;
}

}  // namespace zizarer
