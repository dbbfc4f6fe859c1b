// SPDX-License-Identifier: MIT
// git_bench inspect DIR...   inspects every checkout DIR (the product road:
//                            twelve read-only git commands, the repository
//                            guard, a rescan and the active-use check) and
//                            prints one JSON line with the seconds taken.
// git_bench discover HOME    walks HOME for node_modules folders and prints
//                            the seconds and the folders found, one a line
//                            after the JSON line.
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/git/GitWorktreeManager.h"
#include "diskcore/projects/ProjectDependencyDiscovery.h"

using namespace diskcore;

namespace {

// The steady clock never goes back, so a change of the system time cannot distort the result.
double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Returns 1 when at least one folder threw. A checkout that was inspected but cannot be removed is
// no failure: with three folders, one removable, one not and one throwing, the line reads
// inspected 3, removable 1, refused 1.
int inspect(const std::vector<std::string>& folders) {
    GitWorktreeManager manager;
    int removable = 0;
    int refused = 0;
    auto started = std::chrono::steady_clock::now();
    for (const std::string& folder : folders) {
        struct stat status {};
        ::lstat(folder.c_str(), &status);
        // Caught per folder, so one refusal does not end the run. The reason goes to standard
        // error, which keeps standard output to the single JSON line.
        try {
            // The device and inode come from lstat, which does not follow a final symbolic link,
            // so they identify the path itself and not a link's target.
            auto review = manager.inspect({folder, 0, status.st_dev, status.st_ino}, {}, CancellationToken());
            removable += review.canRemove() ? 1 : 0;
        } catch (const std::exception& error) {
            ++refused;
            std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.what());
        }
    }
    std::printf("{\"inspected\":%zu,\"removable\":%d,\"refused\":%d,\"seconds\":%.4f}\n", folders.size(), removable,
                refused, seconds(started));
    return refused == 0 ? 0 : 1;
}

int discover(const std::string& home) {
    auto started = std::chrono::steady_clock::now();
    auto result = ProjectDependencyDiscovery::discover(home, {}, {}, 10'000'000, 600, {}, CancellationToken());
    // Read before printing, so a long list of paths does not add to the time.
    double took = seconds(started);
    std::printf("{\"found\":%zu,\"visited\":%lld,\"complete\":%s,\"seconds\":%.4f}\n", result.paths.size(),
                static_cast<long long>(result.directoriesVisited), result.complete ? "true" : "false", took);
    for (const std::string& path : result.paths) {
        std::printf("%s\n", path.c_str());
    }
    // An incomplete walk also returns 0; a caller has to look at "complete" in the JSON line.
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: git_bench inspect DIR...\n"
        "       git_bench discover HOME\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine, "")) {
        return *exit;
    }
    diskcore::cli::Values values(argv[0]);
    // The count is tested first, because argv[1] is null when no argument was given and a
    // std::string cannot be built from null.
    if (argc >= 3 && std::string(argv[1]) == "inspect") {
        // Every DIR is checked before the first inspection, so one bad path stops the run before
        // the clock starts.
        for (int i = 2; i < argc; ++i) {
            values.existing("DIR", argv[i], diskcore::cli::PathKind::folder);
        }
        return values.refused() ? values.kRefusedStatus : inspect(std::vector<std::string>(argv + 2, argv + argc));
    }
    // Takes exactly one HOME; a further argument falls through to the usage text and status 2.
    if (argc == 3 && std::string(argv[1]) == "discover") {
        values.existing("HOME", argv[2], diskcore::cli::PathKind::folder);
        return values.refused() ? values.kRefusedStatus : discover(argv[2]);
    }
    std::fprintf(stderr, "usage: git_bench inspect DIR... | git_bench discover HOME\n");
    return 2;
}
