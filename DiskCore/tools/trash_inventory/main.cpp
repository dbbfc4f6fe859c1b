// SPDX-License-Identifier: MIT
// trash_inventory: what the user's Trash holds on every local volume,
// measured as the application measures it, with the owner's excluded folders.
//
//   trash_inventory [--json]
//
// Prints each Trash folder, each item (where it came from, when it was
// deleted, its allocated bytes), the total and the skipped count; paths are
// escaped like a JSON string's text, so a name cannot forge a line.
// Exit codes: 0 measured, 1 the home Trash could not be measured (the
// sentence on standard error), 2 bad arguments.
#include <ctime>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/trash/TrashInventory.h"

using namespace diskcore;

namespace {

struct Options {
    bool json = false;
};

std::vector<std::string> excludedFolders() {
    std::vector<std::string> folders;
    if (auto value = DefaultsStore::standard().value("excludedFolders"); value && value->is_array()) {
        for (const auto& entry : *value) {
            if (entry.is_string()) {
                folders.push_back(entry.get<std::string>());
            }
        }
    }
    return folders;
}

std::string localTime(Date date) {
    time_t seconds = static_cast<time_t>(date.unixSeconds());
    struct tm fields {};
    ::localtime_r(&seconds, &fields);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &fields);
    return text;
}

void printText(const TrashInventoryReport& report) {
    for (const MeasuredTrash& trash : report.locations) {
        std::cout << "location " << utf8::escapedField(trash.location.root)
                  << (trash.location.isHome ? " (home)" : "") << "\n";
    }
    for (const TrashItem& item : report.items) {
        std::cout << "item " << utf8::escapedField(item.originalPath.value_or(report.trashedPath(item)))
                  << "\t" << (item.deletionDate ? localTime(*item.deletionDate) : "unknown date")
                  << "\t" << item.allocatedBytes << "\n";
    }
    std::cout << "total " << report.allocatedBytes() << " ("
              << DiskFormat::bytes(report.allocatedBytes()) << ") in " << report.items.size()
              << " items\n";
    std::cout << "skipped " << report.skipped << "\n";
}

void printJson(const TrashInventoryReport& report) {
    nlohmann::json locations = nlohmann::json::array();
    for (const MeasuredTrash& trash : report.locations) {
        locations.push_back({{"path", utf8::sanitized(trash.location.root)},
                             {"home", trash.location.isHome}});
    }
    nlohmann::json items = nlohmann::json::array();
    for (const TrashItem& item : report.items) {
        nlohmann::json entry{{"trashedPath", utf8::sanitized(report.trashedPath(item))},
                             {"allocatedBytes", item.allocatedBytes},
                             {"isDirectory", item.isDirectory}};
        if (item.originalPath) {
            entry["originalPath"] = utf8::sanitized(*item.originalPath);
        }
        if (item.deletionDate) {
            entry["deletionDate"] = localTime(*item.deletionDate);
        }
        items.push_back(std::move(entry));
    }
    std::cout << nlohmann::json{{"locations", locations},
                                {"items", items},
                                {"allocatedBytes", report.allocatedBytes()},
                                {"skipped", report.skipped}}
                     .dump()
              << "\n";
}

int run(const Options& options) {
    try {
        TrashInventoryReport report = TrashInventory::measure(
            TrashInventoryOptions::standard(excludedFolders()), CancellationToken());
        options.json ? printJson(report) : printText(report);
        return 0;
    } catch (const EngineError& error) {
        std::cerr << "trash_inventory: " << error.message() << "\n";
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (auto exit = cli::screen(argc, argv, "usage: trash_inventory [--json]\n", "--json")) {
        return *exit;
    }
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view argument = argv[i];
        if (argument == "--json") {
            options.json = true;
        } else {
            std::cerr << "trash_inventory: unknown option " << argument
                      << "\nusage: trash_inventory [--json]\n";
            return 2;
        }
    }
    return run(options);
}
