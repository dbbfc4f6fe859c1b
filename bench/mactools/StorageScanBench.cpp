// SPDX-License-Identifier: MIT
// mactools_storage_bench CACHES [RUNS]: Storage::scan over a cache folder
// (as $XDG_CACHE_HOME), printing one JSON line per run with the candidate's
// bytes, entries and the seconds taken.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "mactools/LinuxMacPlatform.h"
#include "mactools/Storage.h"

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: mactools_storage_bench CACHES [RUNS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: mactools_storage_bench CACHES [RUNS]\n");
        return 2;
    }
    diskcore::cli::Values values(argv[0]);
    std::string caches = values.existing("CACHES", argv[1], diskcore::cli::PathKind::folder);
    int runs = argc > 2 ? static_cast<int>(values.whole("RUNS", argv[2], 1, 100'000)) : 1;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // Only the cache folder exists for this platform: the other candidates'
    // folders lie under an empty home.
    mactools::LinuxMacPlatform platform(
        mactools::Places{"/nonexistent-home", "/nonexistent-data", "/nonexistent-downloads", caches, ""}, nullptr);
    mactools::Storage storage(platform);
    for (int run = 0; run < runs; ++run) {
        auto start = std::chrono::steady_clock::now();
        auto items = storage.scan(false);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        long long bytes = 0, count = 0;
        for (const auto& item : items) {
            bytes += item.bytes;
            count += item.count;
        }
        std::printf("{\"bytes\":%lld,\"entries\":%lld,\"seconds\":%.4f}\n", bytes, count, seconds);
    }
    return 0;
}
