// SPDX-License-Identifier: MIT
// find_duplicates ROOT | --scan FILE [--coverage P] [--readers N] [--no-cache]
//                 [--repeat N] [--log]
// Scans ROOT (or loads a scan written by `scan_bench --output`), runs the
// duplicate search N times in this process (so the later runs meet the
// digest cache when it is on) and prints one JSON line per group of the last
// run (id, wastedBytes, paths, sharesStorage) and a summary line (groups,
// candidates, bytesRead, scanSeconds, findSeconds per run, scanRssBytes,
// peakRssBytes). The log and errors go to standard error; exit 1 on failure,
// 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/duplicates/DuplicateFinder.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/ScanJson.h"

namespace {

// Returns the status rather than exiting, so main can end with `return usage(...)`. The text goes
// to standard error, which leaves standard output to the JSON lines.
int usage(const char* message) {
    std::fprintf(stderr,
                 "find_duplicates: %s\nusage: find_duplicates ROOT | --scan FILE [--coverage P] [--readers N] "
                 "[--no-cache] [--repeat N] [--log]\n",
                 message);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: find_duplicates ROOT | --scan FILE [--coverage P] [--readers N] [--no-cache] "
        "[--repeat N] [--log]\n";
    // A result here ends the program with that status before any argument is parsed. In the list,
    // the four options written with "=" are the ones that take a value in the loop below, so a new
    // option has to be added in both places.
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--scan= --coverage= --readers= --repeat= --no-cache --log")) {
        return *exit;
    }
    std::string root;
    std::string scanFile;
    int64_t coverage = 100;
    int64_t readers = 4;
    int64_t repeat = 1;
    bool cache = true;
    bool log = false;
    // Gathers refusals across the whole loop: a bad value does not stop the parsing, and refused()
    // is asked once afterwards.
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Steps `i` onto the option's value, so the loop does not meet that value again as an
        // argument of its own. When the option is the last argument, `i` stays put and the null
        // result leads to the usage message.
        const auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                return nullptr;
            }
            (void)what;
            return argv[++i];
        };
        if (arg == "--scan") {
            const char* v = next("a file");
            // A second --scan is an error, whereas a repeated --coverage, --readers or --repeat
            // simply replaces the earlier value.
            if (!v || !scanFile.empty()) {
                return usage("--scan takes one file, once");
            }
            scanFile = values.existing("--scan", v, diskcore::cli::PathKind::file);
        } else if (arg == "--coverage") {
            const char* v = next("a percentage");
            if (!v) {
                return usage("--coverage takes 1 to 100");
            }
            coverage = values.whole("--coverage", v, 1, 100);
        } else if (arg == "--readers") {
            const char* v = next("a count");
            if (!v) {
                return usage("--readers takes 1 to 8");
            }
            readers = values.whole("--readers", v, 1, 8);
        } else if (arg == "--repeat") {
            const char* v = next("a count");
            if (!v) {
                return usage("--repeat takes a positive count");
            }
            repeat = values.whole("--repeat", v, 1, 1'000'000);
        } else if (arg == "--no-cache") {
            cache = false;
        } else if (arg == "--log") {
            log = true;
        } else if (!arg.empty() && arg[0] == '-') {
            return usage(("unknown option " + arg).c_str());
        } else if (root.empty()) {
            root = values.existing("ROOT", arg, diskcore::cli::PathKind::folder);
        } else {
            return usage("give one ROOT");
        }
    }
    // Comes before the ROOT or --scan test, so that a refused value ends with its own status and
    // not with a usage message about a missing input.
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    // The two sides are equal both when neither input was given and when both were, so this one
    // comparison rejects both cases.
    if (root.empty() == scanFile.empty()) {
        return usage("give either ROOT or --scan FILE");
    }

    diskcore::ScanResult scan;
    // Started ahead of both branches: with --scan, scanSeconds is the time to read and decode the
    // file, not to walk a disk.
    const double scanStart = diskcore::monotonicSeconds();
    try {
        if (!scanFile.empty()) {
            std::ifstream in(scanFile, std::ios::binary);
            if (!in) {
                std::fprintf(stderr, "find_duplicates: cannot read %s\n", scanFile.c_str());
                return 1;
            }
            // The whole file is held here and copied once more by str(), which counts towards
            // scanPeakRss. An empty file reaches the decoder as an empty string.
            std::stringstream text;
            text << in.rdbuf();
            scan = diskcore::scanjson::decodeScanResult(text.str());
        } else {
            diskcore::ScanOptions options;
            options.root = root;
            scan = diskcore::DiskScanner::scan(options, diskcore::CancellationToken());
        }
    } catch (const diskcore::EngineError& error) {
        std::fprintf(stderr, "find_duplicates: %s\n", error.message().c_str());
        return 1;
    }
    const double scanSeconds = diskcore::monotonicSeconds() - scanStart;
    // Both figures are taken before the first search, as the baseline for its memory use. A
    // reading that is unavailable is reported as 0.
    const uint64_t scanRss = diskcore::ProcessMemory::residentBytes().value_or(0);
    const uint64_t scanPeakRss = diskcore::ProcessMemory::peakResidentBytes().value_or(0);

    const diskcore::DuplicateLog logLine = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    std::vector<diskcore::DuplicateGroup> groups;
    std::vector<double> findSeconds;
    diskcore::DuplicateSearchStatistics statistics;
    // Every run searches the same scan and replaces `groups`, while findSeconds gains one entry
    // per run. `repeat` is at least 1, so `groups` always comes from a real search. A failure in
    // any run returns before a JSON line is printed.
    for (int64_t run = 0; run < repeat; ++run) {
        diskcore::DuplicateSearchEnvironment environment;
        // The environment is rebuilt for each run but points to the one `statistics` object, which
        // must outlive the loop because the summary reads it.
        environment.statistics = &statistics;
        const double start = diskcore::monotonicSeconds();
        try {
            // With --log, the time spent writing log lines to standard error falls inside the
            // measured span.
            groups = diskcore::DuplicateFinder::find(scan, diskcore::DuplicateSearchOptions(coverage, readers, cache),
                                                     log ? logLine : diskcore::DuplicateLog(),
                                                     diskcore::CancellationToken(), environment);
        } catch (const diskcore::EngineError& error) {
            std::fprintf(stderr, "find_duplicates: %s\n", error.message().c_str());
            return 1;
        }
        findSeconds.push_back(diskcore::monotonicSeconds() - start);
    }

    // Collected once, so that each path printed below costs a hash lookup rather than a pass over
    // the allocation details. A file with two hard links (linkCount 2) is included even if its
    // sharesStorage is false.
    std::unordered_set<int64_t> shared;
    for (const auto& detail : scan.allocationDetails()) {
        if (detail.sharesStorage || detail.linkCount > 1) {
            shared.insert(detail.nodeID);
        }
    }
    for (const auto& group : groups) {
        diskcore::JsonWriter line(false);
        line.beginObject().field("id", group.id()).field("wastedBytes", group.wastedBytes()).key("paths").beginArray();
        bool sharesStorage = false;
        for (int64_t id : group.nodeIDs()) {
            line.value(scan.path(id));
            // One such member marks the whole group: if only the second of three files is in the
            // set, the flag goes false, true, true.
            sharesStorage = sharesStorage || shared.contains(id);
        }
        line.endArray().field("sharesStorage", sharesStorage).endObject();
        std::printf("%s\n", line.text().c_str());
    }
    diskcore::JsonWriter summary(false);
    summary.beginObject()
        .field("groups", static_cast<int64_t>(groups.size()))
        .field("candidates", statistics.candidates)
        .field("bytesRead", statistics.bytesRead)
        .field("files", scan.fileCount())
        .field("scanSeconds", scanSeconds)
        .key("findSeconds")
        .beginArray();
    for (double seconds : findSeconds) {
        summary.value(seconds);
    }
    // The peak is read again here, after the searches. As a peak does not fall, an excess over
    // scanPeakRssBytes is what the work after the scan added, and equal figures mean that work
    // stayed below the scan's own peak.
    summary.endArray()
        .field("scanRssBytes", scanRss)
        .field("scanPeakRssBytes", scanPeakRss)
        .field("peakRssBytes", diskcore::ProcessMemory::peakResidentBytes().value_or(0))
        .endObject();
    std::printf("%s\n", summary.text().c_str());
    return 0;
}
