// SPDX-License-Identifier: MIT
#include "diskcore/apps/AppReferenceDiscovery.h"

#include <array>

#include "diskcore/foundation/Paths.h"
#include "support/PathText.h"

namespace diskcore::AppReferenceDiscovery {

namespace {

// The identifier of one application: its Flatpak or desktop file ID, else
// (an AppImage without a menu entry) its file name without ".AppImage".
std::optional<std::string> identifierOf(const InstalledApplication& app) {
    auto valid = [](const std::string& id) {
        return AppLeftoverReview::isIdentifier(id) || AppLeftoverReview::isDesktopID(id);
    };
    // An identifier that is present but malformed is not replaced by a file name: the branch below
    // requires that there is none at all.
    if (app.bundleID && valid(*app.bundleID)) {
        return app.bundleID;
    }
    if (app.kind == ApplicationKind::appImage && !app.bundleID) {
        std::string name(paths::lastComponent(app.id));
        // The ending is nine characters long, and the strict comparison keeps a file named just
        // ".AppImage" from being cut to nothing.
        if (name.size() > 9 && name.ends_with(".AppImage")) {
            name.resize(name.size() - 9);
        }
        if (valid(name)) {
            return name;
        }
    }
    return std::nullopt;
}

// Data folders named otherwise than the software that keeps them
// (Firefox and Thunderbird keep ~/.mozilla and ~/.cache/mozilla).
struct DataFolderAlias {
    // Owners are compared with lower-cased identifiers, so they must be written in lower case. An
    // alias with fewer than six owners leaves the remaining slots empty.
    std::string_view folder;
    std::array<std::string_view, 6> owners;
};
constexpr DataFolderAlias kDataFolderAliases[] = {
    {"mozilla", {"firefox", "firefox-esr", "thunderbird", "seamonkey", "iceweasel", "icedove"}},
};

// Adds each alias whose owner is installed, as that owner.
void addAliases(AppLeftoverInventory& inventory) {
    for (const DataFolderAlias& alias : kDataFolderAliases) {
        for (std::string_view owner : alias.owners) {
            // Skips unfilled slots, which name no owner.
            if (owner.empty()) {
                continue;
            }
            std::optional<std::string> where;
            // The installed names are tried first, and application identifiers only fill in when
            // they hold no entry.
            if (auto found = inventory.installedNames.find(std::string(owner));
                found != inventory.installedNames.end()) {
                where = found->second;
            }
            for (const auto& app : inventory.applications) {
                if (!where && app.bundleID && asciiLowercased(*app.bundleID) == owner) {
                    where = *app.bundleID;
                }
            }
            if (where) {
                // try_emplace leaves an existing entry for the folder alone. The break then stops
                // at the first installed owner in table order.
                inventory.installedNames.try_emplace(std::string(alias.folder), *where);
                break;
            }
        }
    }
}

}  // namespace

DiscoveryLimits standardLimits() { return {20000, 5000, 12, 5.0}; }

AppReference collect(const ApplicationSources& sources, Date now, const DiscoveryLimits& limits,
                     const CancellationToken& cancel) {
    using Completeness = AppLeftoverInventory::Completeness;
    ApplicationCatalog catalog = ApplicationDiscovery::catalog(sources, cancel, limits);
    AppReference reference;
    bool identified = true;
    for (const auto& app : catalog.applications) {
        AppLeftoverInventory::Application entry;
        entry.bundleID = identifierOf(app);
        // Stays false after the first application without an identifier, which makes the full
        // reference partial below.
        identified = identified && entry.bundleID.has_value();
        entry.names = app.names;
        if (app.kind == ApplicationKind::flatpak) {
            // Copied here, because the entry is moved into the full list right after.
            reference.flatpak.applications.push_back(entry);
        }
        reference.all.applications.push_back(std::move(entry));
    }
    reference.all.installedNames = std::move(catalog.installedNames);
    // Must follow both the application loop and the move of the installed names, as it reads the
    // two and adds to the second.
    addAliases(reference.all);
    // A partial reference fails supportsAbsenceEvidence, so nothing judged against it becomes a
    // candidate.
    reference.all.completeness = catalog.complete && identified ? Completeness::complete : Completeness::partial;
    reference.all.checkedAt = now;
    // Unidentified applications are not counted here, but supportsAbsenceEvidence still rejects a
    // list that holds one.
    reference.flatpak.completeness = catalog.flatpakComplete ? Completeness::complete : Completeness::partial;
    reference.flatpak.checkedAt = now;
    return reference;
}

}  // namespace diskcore::AppReferenceDiscovery
