// SPDX-License-Identifier: MIT
#include "diskcore/apps/AppReferenceDiscovery.h"

namespace diskcore::AppReferenceDiscovery {

DiscoveryLimits standardLimits() { return {20000, 5000, 12, 5.0}; }

AppReference collect(const ApplicationSources& sources, Date now, const DiscoveryLimits& limits,
                     const CancellationToken& cancel) {
    using Completeness = AppLeftoverInventory::Completeness;
    const ApplicationCatalog catalog = ApplicationDiscovery::catalog(sources, cancel, limits);
    AppReference reference;
    bool identified = true;
    for (const auto& app : catalog.applications) {
        AppLeftoverInventory::Application entry;
        if (app.bundleID && AppLeftoverReview::isIdentifier(*app.bundleID)) {
            entry.bundleID = app.bundleID;
        } else {
            identified = false;
        }
        entry.names = app.names;
        if (app.kind == ApplicationKind::flatpak) {
            reference.flatpak.applications.push_back(entry);
        }
        reference.all.applications.push_back(std::move(entry));
    }
    reference.all.completeness = catalog.complete && identified ? Completeness::complete : Completeness::partial;
    reference.all.checkedAt = now;
    reference.flatpak.completeness = catalog.flatpakComplete ? Completeness::complete : Completeness::partial;
    reference.flatpak.checkedAt = now;
    return reference;
}

}  // namespace diskcore::AppReferenceDiscovery
