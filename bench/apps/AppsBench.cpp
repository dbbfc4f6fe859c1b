// SPDX-License-Identifier: MIT
// The applications engine, timed:   apps_bench [rounds]
//  1. discovery of 2,000 desktop entries (1,000 owned by 500 dpkg packages)
//     in a temporary folder;
//  2. the dpkg owner map of this computer's application entries, beside
//     `dpkg-query -S` on the same paths (run through the shell-free runner);
//  3. the App Data analysis of a 2,000,000-node home;
//  4. the App Data reference (desktop entries, dpkg's file lists, the PATH)
//     of this computer, and of a dpkg database of 4,000 packages with
//     600,000 listed paths.
// Prints the slowest of the rounds for each.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/apps/AppLeftoverReview.h"
#include "diskcore/apps/AppReferenceDiscovery.h"
#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/process/ProcessRunner.h"

using namespace diskcore;

namespace {

// Times application discovery, package ownership lookup, leftover analysis and reference
// collection, partly on made-up data and partly on the computer it runs on. makeFixture writes
// desktop entries and two dpkg folders to disk and returns their root, while bigHome builds its
// scan purely in memory. main prepares each input outside the clock and hands the work to worst,
// whose lambdas leave the last round's result in a captured variable for the printed line. The
// fixture has to outlive the final measurement, which still reads from it.
std::string makeFixture() {
    // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a string
    // literal.
    char pattern[] = "/tmp/apps-bench-XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    std::filesystem::create_directories(root + "/share/applications");
    std::filesystem::create_directories(root + "/dpkg/info");
    std::filesystem::create_directories(root + "/bigdpkg/info");
    std::filesystem::create_directories(root + "/home");
    for (int i = 0; i < 2000; ++i) {
        std::ofstream entry(root + "/share/applications/org.bench.App" + std::to_string(i) + ".desktop");
        // Every third entry, from 0 on, is a game: 0, 3 and 6 are, 1, 2 and 4 are utilities. That
        // makes 667 games among the 2,000.
        entry << "[Desktop Entry]\nType=Application\nName=Bench App " << i << "\nExec=app" << i
              << " %U\nIcon=app\nCategories=" << (i % 3 ? "Utility;" : "Game;") << "\n";
    }
    // A desktop computer's dpkg database: 4,000 packages, 150 paths each.
    for (int p = 0; p < 4000; ++p) {
        std::ofstream list(root + "/bigdpkg/info/pkg" + std::to_string(p) + ".list");
        // These five lines, the 100 data files and the 45 libraries add up to the 150 paths of a
        // package. Changing one of the loops also changes the total of 600,000.
        list << "/.\n/usr\n/usr/bin\n/usr/bin/tool" << p << "\n/usr/share/pkg" << p << "\n";
        for (int f = 0; f < 100; ++f) {
            list << "/usr/share/pkg" << p << "/data/file" << f << ".dat\n";
        }
        for (int f = 0; f < 45; ++f) {
            list << "/usr/lib/x86_64-linux-gnu/libpkg" << p << "-" << f << ".so.1\n";
        }
    }
    for (int p = 0; p < 500; ++p) {
        std::ofstream list(root + "/dpkg/info/bench-" + std::to_string(p) + ".list");
        list << "/.\n/usr\n/usr/share\n";
        for (int k = 0; k < 2; ++k) {
            // Package p owns entries 2p and 2p + 1, so package 3 lists App6 and App7 and package
            // 499 ends at App999. App1000 to App1999 are left without an owner. The paths carry
            // the temporary root because that is where the entries really lie.
            list << root << "/share/applications/org.bench.App" << (p * 2 + k) << ".desktop\n";
        }
        // Forty paths that belong to no desktop entry, so that a lookup has to get past lines it
        // does not want.
        for (int f = 0; f < 40; ++f) {
            list << "/usr/share/doc/bench-" << p << "/file" << f << "\n";
        }
    }
    return root;
}

// Builds the scan of a home that does not exist on disk. The total is 1 root, 3 category folders,
// 6,000 items and 6,000 * 332 files, or 1,998,004 nodes.
ScanResult bigHome() {
    ScanResult scan;
    scan.rootPath = "/home/u";
    DiskNodeRecord root;
    root.isDirectory = true;
    root.name = "u";
    // The root has to be appended first: the category folders name 0 as their parent, and their
    // list is later set on node 0.
    scan.append(root);
    const char* folders[] = {".cache", ".config", ".local"};
    std::vector<int64_t> top;
    for (const char* name : folders) {
        DiskNodeRecord folder;
        folder.isDirectory = true;
        folder.name = name;
        folder.parent = 0;
        // The size before the append is the index the new record will take, so the id has to be
        // set before the node is added.
        folder.id = static_cast<int64_t>(scan.nodes.size());
        top.push_back(scan.append(folder));
    }
    scan.setChildren(0, top);
    // 2,000 items in each category folder, each with ~330 files below.
    for (int64_t parent : top) {
        std::vector<int64_t> items;
        for (int i = 0; i < 2000; ++i) {
            DiskNodeRecord item;
            item.isDirectory = true;
            item.parent = parent;
            item.name = "org.bench.Item" + std::to_string(i);
            item.id = static_cast<int64_t>(scan.nodes.size());
            const int64_t id = scan.append(item);
            items.push_back(id);
            std::vector<int64_t> files;
            for (int f = 0; f < 332; ++f) {
                DiskNodeRecord file;
                file.parent = id;
                file.name = "f";
                file.name += std::to_string(f);
                file.allocatedBytes = 4096;
                file.id = static_cast<int64_t>(scan.nodes.size());
                files.push_back(scan.append(file));
            }
            // Child lists are handed over once all the children are in, because their ids are
            // known only after each append.
            scan.setChildren(id, files);
        }
        scan.setChildren(parent, items);
    }
    return scan;
}

// Returns the longest single run in seconds, so one slow round, such as a first one with cold
// caches, is not averaged away. With no rounds it would return 0; main passes at least 1.
template <class Work>
double worst(int rounds, Work work) {
    double slowest = 0;
    for (int round = 0; round < rounds; ++round) {
        const double start = monotonicSeconds();
        work();
        slowest = std::max(slowest, monotonicSeconds() - start);
    }
    return slowest;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: apps_bench [ROUNDS]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    const int rounds = argc > 1 ? static_cast<int>(values.whole("ROUNDS", argv[1], 1, 100'000)) : 5;
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    const std::string fixture = makeFixture();
    // The environment is passed in as a map, so the desktop entries and the dpkg folder come from
    // the fixture. Both Flatpak folders point at a path the fixture never creates.
    ApplicationSources sources = ApplicationSources::forUser(
        fixture + "/home", {{"XDG_DATA_HOME", fixture + "/home/data"}, {"XDG_DATA_DIRS", fixture + "/share"},
                            {"FLATPAK_SYSTEM_DIR", fixture + "/none"}, {"FLATPAK_CONFIG_DIR", fixture + "/none"},
                            {"DPKG_ADMINDIR", fixture + "/dpkg"}});
    size_t found = 0;
    const double discovery = worst(rounds, [&] { found = ApplicationDiscovery::discover(sources, {}).size(); });
    std::printf("discovery of 2000 entries: %zu apps, worst %.1f ms\n", found, discovery * 1000);

    std::vector<std::string> entries;
    // Lists the top level only, without entering subfolders. The same list then goes to both
    // lookups, which keeps their times comparable.
    for (const auto& item : std::filesystem::directory_iterator("/usr/share/applications")) {
        if (item.path().extension() == ".desktop") {
            entries.push_back(item.path().string());
        }
    }
    size_t owned = 0;
    const double map = worst(rounds, [&] {
        owned = ApplicationDiscovery::dpkgOwners("/var/lib/dpkg/info", entries, {}).size();
    });
    ProcessRequest request;
    request.executable = "/usr/bin/dpkg-query";
    request.arguments = {"-S"};
    // Each path becomes an argument of its own, so one process answers for the whole list and no
    // quoting is needed.
    request.arguments.insert(request.arguments.end(), entries.begin(), entries.end());
    // The output is dropped; the time includes starting the process and waiting for it.
    const double query = worst(rounds, [&] { ChildProcessRunner::shared().run(request, {}); });
    std::printf("dpkg owners of %zu entries: %zu owned, worst %.1f ms; dpkg-query -S worst %.1f ms\n",
                entries.size(), owned, map * 1000, query * 1000);

    const ScanResult scan = bigHome();
    AppReference reference;
    // The reference knows a single application. An item named org.bench.Item7 lies in each of the
    // three category folders, among 2,000 items there.
    reference.all = {{{"org.bench.Item7", {"Item"}}}, AppLeftoverInventory::Completeness::complete, Date{1}};
    const auto categories = AppLeftoverReview::categories("/home/u", "/home/u/.config", "/home/u/.cache",
                                                          "/home/u/.local/share", "/home/u/.local/state");
    size_t records = 0;
    const double analysis = worst(rounds, [&] { records = AppLeftoverReview::analyze(scan, reference, categories).records.size(); });
    std::printf("analyze of %zu nodes: %zu records, worst %.1f ms\n", scan.nodes.size(), records, analysis * 1000);

    AppReference here;
    const double live = worst(rounds, [&] {
        // Finding the sources is part of the timed work here, unlike in the run on the large
        // database below, which gets them ready-made.
        here = AppReferenceDiscovery::collect(ApplicationSources::current(), Date::now(),
                                              AppReferenceDiscovery::standardLimits(), {});
    });
    std::printf("reference of this computer: %zu apps, %zu installed names, %s, worst %.1f ms\n",
                here.all.applications.size(), here.all.installedNames.size(),
                completenessWord(here.all.completeness).data(), live * 1000);
    // A copy in which only the dpkg folder changes, so the 2,000 desktop entries stay the same and
    // the package database is what differs.
    ApplicationSources big = sources;
    big.dpkgInfoDir = fixture + "/bigdpkg/info";
    AppReference large;
    const double synthetic = worst(rounds, [&] {
        large = AppReferenceDiscovery::collect(big, Date::now(), AppReferenceDiscovery::standardLimits(), {});
    });
    std::printf("reference with 4000 dpkg packages: %zu installed names, %s, worst %.1f ms\n",
                large.all.installedNames.size(), completenessWord(large.all.completeness).data(), synthetic * 1000);
    std::filesystem::remove_all(fixture);
    return 0;
}
