// SPDX-License-Identifier: MIT
// Answers filename queries over a scan with the application's real search
// client and quarryd (found beside this program):
//
//   search_smoke --scan DIR [--scope ID]   < queries, one per line
//
// For each query it prints the Find Files page's caption ("3 matches ·
// sorted by relevance", "Showing the first 200 matches · …" or the failure
// sentence prefixed by "error: ") and then one hit path per line, indented
// and escaped like a JSON string's text.
// Exit codes: 0 done, 1 the scan failed, 2 bad arguments.
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/findFiles/SeekfoldEngine.h"

constexpr const char* kUsage = "usage: search_smoke --scan DIR [--scope ID] < queries\n";

int main(int argc, char** argv) {
    if (auto exit = diskcore::cli::screen(argc, argv, kUsage, "--scan= --scope=")) {
        return *exit;
    }
    std::string root;
    int64_t scope = 0;
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (arg == "--scan" && i + 1 < argc) {
            root = values.existing("--scan", argv[++i], diskcore::cli::PathKind::folder);
        } else if (arg == "--scope" && i + 1 < argc) {
            // A node of the scan: 0 is its root.
            scope = values.whole("--scope", argv[++i], 0, INT64_MAX);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (root.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    diskcore::SharedScan scan;
    try {
        diskcore::ScanOptions options;
        options.root = root;
        diskcore::CancellationToken cancel;
        scan = std::make_shared<const diskcore::ScanResult>(
            diskcore::DiskScanner::scan(options, cancel, [](const auto&) {}));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "search_smoke: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "search_smoke: %zu entries under %s\n", scan->nodes.size(), scan->rootPath.c_str());
    zizarer::SeekfoldEngine engine;
    for (std::string query; std::getline(std::cin, query);) {
        std::printf("> %s\n", query.c_str());
        try {
            auto reply = engine.search(scan, "smoke", query, scope, {});
            std::vector<int64_t> ids;
            bool truncated = false;
            for (const auto& hit : reply.hits.value_or(std::vector<zizarer::FilenameSearchHit>{})) {
                if (hit.id < 0 || hit.id >= static_cast<int64_t>(scan->nodes.size())) {
                    continue;
                }
                if (ids.size() == 200) {
                    truncated = true;
                    break;
                }
                ids.push_back(hit.id);
            }
            if (truncated) {
                std::printf("Showing the first 200 matches · narrow your search for more\n");
            } else {
                std::printf("%zu %s · sorted by relevance\n", ids.size(), ids.size() == 1 ? "match" : "matches");
            }
            for (int64_t id : ids) {
                std::printf("  %s\n", diskcore::utf8::escapedField(scan->path(id)).c_str());
            }
        } catch (const std::exception& error) {
            std::printf("error: %s\n", error.what());
        }
        std::fflush(stdout);
    }
    return 0;
}
