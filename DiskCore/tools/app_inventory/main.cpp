// SPDX-License-Identifier: MIT
// app_inventory: the installed applications of this user, the App Data
// reference and records, and the AppImage removal road, headless.
//
//   app_inventory [--json] [--sizes] [--reference] [--leftovers] [--remove PATH]
//
// Without --json one line per application (kind, path, size, block reason,
// tab-separated, each escaped like a JSON string's text); with it, one JSON
// object per line. --sizes measures each
// application; --reference prints the reference's completeness and counts;
// --leftovers scans $HOME and prints its App Data records; --remove runs the
// removal road for one AppImage (plan, validation, identity, move to the
// Trash with its menu entries) and prints what moved.
//
// Exit codes: 0 answered, 1 refused or failed (the sentence on standard
// error), 2 bad arguments.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

#include "diskcore/apps/AppReferenceDiscovery.h"
#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/apps/ApplicationRemovalPlan.h"
#include "diskcore/apps/ApplicationSizing.h"
#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/trash/FreedesktopTrash.h"

using namespace diskcore;
using nlohmann::json;

namespace {

struct Options {
    bool json = false;
    bool sizes = false;
    bool reference = false;
    bool leftovers = false;
    std::string remove;
};

constexpr const char* kUsage =
    "usage: app_inventory [--json] [--sizes] [--reference] [--leftovers] [--remove PATH]\n";

const char* kindName(ApplicationKind kind) {
    switch (kind) {
    case ApplicationKind::debianPackage: return "debian";
    case ApplicationKind::flatpak: return "flatpak";
    case ApplicationKind::appImage: return "appimage";
    case ApplicationKind::other: break;
    }
    return "other";
}

const char* statusName(AppLeftoverRecord::Status status) {
    switch (status) {
    case AppLeftoverRecord::Status::protectedData: return "protected";
    case AppLeftoverRecord::Status::unidentified: return "unidentified";
    case AppLeftoverRecord::Status::unattributedCandidate: return "unattributedCandidate";
    }
    return "";
}

void listApplications(const Options& options, const ApplicationSources& sources) {
    const CancellationToken token;
    const RunningApplications running = RunningApplications::collect(LinuxProcessTable::shared(), ::getuid(), token);
    for (auto& app : ApplicationDiscovery::discover(sources, token)) {
        if (options.sizes) {
            app.allocatedBytes = ApplicationSizing::measure(app, token);
        }
        const auto reason = removalBlockReason(app, running, sources.appImageDir);
        if (options.json) {
            json line = {{"kind", kindName(app.kind)}, {"name", app.name}, {"path", app.id},
                         {"category", app.category}};
            if (app.allocatedBytes) {
                line["size"] = *app.allocatedBytes;
            }
            if (reason) {
                line["blockReason"] = *reason;
            }
            if (!app.integrationEntries.empty()) {
                line["entries"] = app.integrationEntries;
            }
            std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
        } else {
            std::cout << kindName(app.kind) << "\t" << utf8::escapedField(app.id) << "\t"
                      << (app.allocatedBytes ? std::to_string(*app.allocatedBytes) : "-") << "\t"
                      << utf8::escapedField(reason.value_or("")) << "\n";
        }
    }
}

AppReference reference(const ApplicationSources& sources) {
    return AppReferenceDiscovery::collect(sources, Date::now(), AppReferenceDiscovery::standardLimits(),
                                          CancellationToken());
}

void printReference(const ApplicationSources& sources) {
    const AppReference found = reference(sources);
    json line = {{"reference", completenessWord(found.all.completeness)},
                 {"applications", found.all.applications.size()},
                 {"flatpak", completenessWord(found.flatpak.completeness)},
                 {"flatpakApplications", found.flatpak.applications.size()},
                 {"installedNames", found.all.installedNames.size()},
                 {"absenceEvidence", found.all.supportsAbsenceEvidence()},
                 {"flatpakAbsenceEvidence", found.flatpak.supportsAbsenceEvidence()}};
    std::cout << line.dump() << "\n";
}

void printLeftovers(const ApplicationSources& sources) {
    ScanOptions scanOptions;
    scanOptions.root = sources.home;
    const ScanResult scan = DiskScanner::scan(scanOptions, CancellationToken());
    const auto categories = AppLeftoverReview::categories(sources.home, sources.configHome, sources.cacheHome,
                                                          sources.dataHome, sources.stateHome);
    const auto result = AppLeftoverReview::analyze(scan, reference(sources), categories);
    for (const auto& record : result.records) {
        json line = {{"path", record.path}, {"category", record.category}, {"status", statusName(record.status)},
                     {"reason", record.reason}};
        if (record.allocatedUpperBound) {
            line["allocatedUpperBound"] = *record.allocatedUpperBound;
        }
        std::cout << line.dump(-1, ' ', false, json::error_handler_t::replace) << "\n";
    }
}

int removeApplication(const std::string& path, const ApplicationSources& sources) {
    const CancellationToken token;
    InstalledApplication target;
    for (const auto& app : ApplicationDiscovery::catalog(sources, token).applications) {
        if (app.id == path) {
            target = app;
        }
    }
    if (target.id.empty()) {
        std::cerr << "app_inventory: " << path << " is not an installed application.\n";
        return 1;
    }
    const auto running = RunningApplications::collect(LinuxProcessTable::shared(), ::getuid(), token);
    if (auto reason = removalBlockReason(target, running, sources.appImageDir)) {
        std::cerr << "app_inventory: " << *reason << "\n";
        return 1;
    }
    const auto plan =
        ApplicationRemovalPlan::prepare(target.id, {sources.appImageDir}, target.integrationEntries, sources.home, token);
    plan.validate(token);
    plan.validateIdentity();
    const auto kept = plan.moveToTrash(FreedesktopTrash::standard());
    json line = {{"moved", plan.path}, {"bytes", plan.allocatedBytes}, {"entriesKept", kept}};
    std::cout << line.dump() << "\n";
    return kept.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = cli::screen(argc, argv, kUsage,
                                "--json --sizes --reference --leftovers --remove=")) {
        return *exit;
    }
    Options options;
    cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--json") {
            options.json = true;
        } else if (argument == "--sizes") {
            options.sizes = true;
        } else if (argument == "--reference") {
            options.reference = true;
        } else if (argument == "--leftovers") {
            options.leftovers = true;
        } else if (argument == "--remove" && i + 1 < argc && options.remove.empty()) {
            options.remove = values.existing("--remove", argv[++i], cli::PathKind::file);
        } else {
            std::cerr << kUsage;
            return 2;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    const ApplicationSources sources = ApplicationSources::current();
    try {
        if (!options.remove.empty()) {
            return removeApplication(options.remove, sources);
        }
        if (options.reference) {
            printReference(sources);
        }
        if (options.leftovers) {
            printLeftovers(sources);
        }
        if (!options.reference && !options.leftovers) {
            listApplications(options, sources);
        }
    } catch (const std::exception& error) {
        std::cerr << "app_inventory: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
