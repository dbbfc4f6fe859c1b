// SPDX-License-Identifier: MIT
// The Applications page's search and grouping over 2,000 applications, as
// the page runs them on the interface thread for every keystroke:
//   apps_search_bench [rounds]
// Prints the slowest of the rounds for each search, grouped and flat.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/foundation/Date.h"
#include "model/applications/ApplicationGroups.h"

// Times the grouping function alone, without a window, on a list built once in memory. Each of
// four searches runs grouped and flat on the same unsorted list, and the group count printed
// beside the slowest time is that of the last round.
int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: apps_search_bench [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int rounds = argc > 1 ? static_cast<int>(values.whole("ROUNDS", argv[1], 1, 100'000)) : 5;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    const char* categories[] = {"Games", "Utilities", "Developer Tools", "Productivity", "Uncategorized",
                                "Graphics & Design", "Video", "Music"};
    std::vector<zizarer::InstalledApplication> apps;
    for (int i = 0; i < 2000; ++i) {
        zizarer::InstalledApplication app;
        // 7919 shares no factor with 2000, so each number from 0 to 1999 occurs exactly once, but
        // out of order: entries 0, 1 and 2 get 0, 1919 and 1838.
        app.name = "Application " + std::to_string(i * 7919 % 2000);
        app.id = "/usr/share/applications/org.example.app" + std::to_string(i) + ".desktop";
        // Eight categories in turn give each one 250 applications.
        app.category = categories[i % 8];
        apps.push_back(std::move(app));
    }
    // "Application 17" begins 111 names (17, 170 to 179 and 1700 to 1799), while the last search
    // occurs in none.
    for (const char* search : {"", "app", "Application 17", "zzz-no-match"}) {
        for (bool grouped : {true, false}) {
            double worst = 0;
            size_t groups = 0;
            for (int round = 0; round < rounds; ++round) {
                const double start = diskcore::monotonicSeconds();
                groups = zizarer::applicationGroups(apps, search, grouped).size();
                worst = std::max(worst, diskcore::monotonicSeconds() - start);
            }
            std::printf("search \"%s\" %s: %zu groups, worst %.2f ms\n", search, grouped ? "grouped" : "flat",
                        groups, worst * 1000.0);
        }
    }
    return 0;
}
