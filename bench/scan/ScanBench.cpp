// SPDX-License-Identifier: MIT
// scan_bench ROOT [--backend bulk|foundation|parallel] [--parallelism N] [--output FILE]
//                 [--derive]
//
// Scans ROOT and prints one JSON line with the root's totals, the time and
// the peak resident memory. With --output the whole ScanResult is written
// to FILE in its JSON form. With --derive the indexes the application builds
// after a scan (allocation index, developer groups and report, storage kinds)
// are built too, and the line adds "deriveSeconds", "deriveRatio" (derive
// time / scan time), "deriveTimings" per step, "developerGroups" with the
// allocated bytes and "developerFiles" with the file count per developer
// category, and the numbers of findings, projects and review candidates. Exit 0 on success, 1 when the scan
// fails (the error on standard error), 2 for bad arguments.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/analysis/ScanDerivation.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/JsonWriter.h"
#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/scan/ScanJson.h"

namespace {

// Runs one timed scan of a folder and, on request, the derivation of the indexes from its result.
// parse fills Options, main hands them to the scanner, and the ScanResult then feeds the
// derivation, the JSON line and the optional export. The line is one JSON object that main opens
// and closes, with writeDerived adding its fields in between. It is printed before the export
// starts, so the measurements are out even when writing the file fails.
struct Options {
    std::string root;
    diskcore::ScanBackend backend = diskcore::ScanBackend::Parallel;
    int parallelism = 0;
    std::string output;
    bool derive = false;
};

int usage(const char* message) {
    std::fprintf(stderr, "scan_bench: %s\nusage: scan_bench ROOT [--backend bulk|foundation|parallel] "
                         "[--parallelism N] [--output FILE] [--derive]\n", message);
    return 2;
}

// Returns false when the program should end, and only then sets exitCode. A usage error ends
// parsing at once, while a refused value is remembered in `values` and the loop goes on to the
// remaining arguments.
bool parse(int argc, char** argv, Options& options, int& exitCode) {
    diskcore::cli::Values values(argv[0]);
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Moves `i` on to the value, so the loop does not read it again as an argument. It gives
        // nullptr, leaving `i` alone, when the option is the last argument.
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--backend") {
            const char* v = value();
            if (!v) {
                exitCode = usage("--backend takes bulk, foundation or parallel");
                return false;
            }
            auto backend = diskcore::scanBackendFromString(v);
            if (!backend) {
                values.refuse("--backend", v, "must be bulk, foundation or parallel");
            } else {
                options.backend = *backend;
            }
        } else if (arg == "--parallelism") {
            const char* v = value();
            if (!v) {
                exitCode = usage("--parallelism takes a whole number");
                return false;
            }
            // 0 is the scanner's own choice.
            options.parallelism = static_cast<int>(values.whole("--parallelism", v, 0, 1024));
        } else if (arg == "--derive") {
            options.derive = true;
        } else if (arg == "--output") {
            const char* v = value();
            if (!v) {
                exitCode = usage("--output takes a file");
                return false;
            }
            options.output = values.destination("--output", v);
        } else if (!arg.empty() && arg[0] == '-' && arg != "-") {
            exitCode = usage(("unknown option " + arg).c_str());
            return false;
        } else if (options.root.empty()) {
            options.root = values.existing("ROOT", arg, diskcore::cli::PathKind::folder);
        } else {
            exitCode = usage("only one ROOT");
            return false;
        }
    }
    // Comes before the check for a missing ROOT, so that a refused value decides the exit status
    // whatever options.root holds by then.
    if (values.refused()) {
        exitCode = values.kRefusedStatus;
        return false;
    }
    if (options.root.empty()) {
        exitCode = usage("ROOT is missing");
        return false;
    }
    return true;
}

// Returns true only when every chunk was written and the file closed without error. An existing
// file is truncated as soon as it is opened.
bool writeOutput(const std::string& file, const diskcore::ScanResult& scan) {
    std::FILE* out = std::fopen(file.c_str(), "wb");
    if (!out) {
        std::fprintf(stderr, "scan_bench: %s: %s\n", file.c_str(), std::strerror(errno));
        return false;
    }
    bool ok = true;
    diskcore::JsonWriter writer(true, [&](std::string_view chunk) {
        // After the first short write, `ok` stays false and the remaining chunks are dropped
        // without another call to fwrite.
        ok = ok && std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
    });
    diskcore::scanjson::write(writer, scan);
    // The writer has to hand over its remaining text before the file is closed.
    writer.flush();
    // fclose stands first so that it runs even after a failed write. Its result counts too,
    // because buffered data may reach the disk only then and fail there.
    ok = std::fclose(out) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "scan_bench: %s: write failed\n", file.c_str());
    }
    return ok;
}

// Expects `line` to be inside an open object and leaves that object open for the caller's last
// fields. The ratio compares derivation with scan, so 0.5 s after a scan of 2 s gives 0.25; a scan
// time of 0 gives 0 instead of a division by zero.
void writeDerived(diskcore::JsonWriter& line, const diskcore::DerivedScan& derived,
                  double scanSeconds) {
    const auto& t = derived.timings;
    line.field("deriveSeconds", t.total)
        .field("deriveRatio", scanSeconds > 0 ? t.total / scanSeconds : 0.0)
        .key("deriveTimings")
        .beginObject()
        .field("names", t.names)
        .field("allocation", t.allocation)
        .field("classification", t.classification)
        .field("report", t.report)
        .field("storageMap", t.storageMap)
        .endObject()
        .key("developerGroups")
        .beginObject();
    // The groups are gone through twice because bytes and file counts go into two separate
    // objects, both keyed by the category's raw value.
    for (const diskcore::DeveloperGroup& group : derived.developerGroups) {
        line.field(diskcore::rawValue(group.category), group.allocatedBytes);
    }
    line.endObject().key("developerFiles").beginObject();
    for (const diskcore::DeveloperGroup& group : derived.developerGroups) {
        line.field(diskcore::rawValue(group.category), group.fileCount);
    }
    line.endObject()
        .field("developerFindings", static_cast<int64_t>(derived.developerReport.findings.size()))
        .field("developerProjects", static_cast<int64_t>(derived.developerReport.projects.size()))
        .field("reviewCandidates",
               static_cast<int64_t>(derived.storageMap.reviewCandidates().size()));
}

// The readers the scan used: what was asked, or the automatic count.
int readerCount(const Options& options) {
    if (options.backend != diskcore::ScanBackend::Parallel) {
        return 1;
    }
    if (options.parallelism >= 1) {
        // parse accepts up to 1024, but the count reported here stops at 64, so a request for 200
        // prints 64.
        return std::min(options.parallelism, 64);
    }
    struct stat status{};
    // If stat fails, device 0 is passed on and the count is still worked out.
    uint64_t device = ::stat(options.root.c_str(), &status) == 0 ? static_cast<uint64_t>(status.st_dev) : 0;
    return diskcore::DiskScanner::automaticWorkers(options.root, device, diskcore::DiskScanner::activeCores());
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: scan_bench ROOT [--backend bulk|foundation|parallel] [--parallelism N] [--output "
        "FILE] [--derive]\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--backend= --parallelism= --output= --derive")) {
        return *exit;
    }
    Options options;
    int exitCode = 0;
    if (!parse(argc, argv, options, exitCode)) {
        return exitCode;
    }
    diskcore::ScanOptions scanOptions;
    scanOptions.root = options.root;
    scanOptions.backend = options.backend;
    scanOptions.parallelism = options.parallelism;

    double start = diskcore::monotonicSeconds();
    diskcore::ScanResult scan;
    // Only an EngineError becomes a message and status 1; any other exception leaves main.
    try {
        scan = diskcore::DiskScanner::scan(scanOptions, diskcore::CancellationToken());
    } catch (const diskcore::EngineError& e) {
        std::fprintf(stderr, "%s: %s\n", options.root.c_str(), e.message().c_str());
        return 1;
    }
    // Taken before the derivation, so "seconds" covers the scan alone and can serve as the base of
    // "deriveRatio".
    double seconds = diskcore::monotonicSeconds() - start;
    std::optional<diskcore::DerivedScan> derived;
    if (options.derive) {
        derived = diskcore::deriveAll(scan, diskcore::Date::now());
    }

    diskcore::JsonWriter line(false);
    // Node 0 is the root and carries the totals of the tree. A result without nodes has no such
    // element, so its sizes are given as 0.
    const bool empty = scan.nodes.empty();
    line.beginObject()
        .field("entries", static_cast<int64_t>(scan.nodes.size()))
        .field("files", scan.fileCount())
        .field("allocatedBytes", empty ? int64_t{0} : scan.nodes[0].allocatedBytes)
        .field("logicalBytes", empty ? int64_t{0} : scan.nodes[0].logicalBytes)
        .field("skipped", scan.skipped)
        .field("errors", static_cast<int64_t>(scan.errors.size()))
        .field("seconds", seconds)
        .field("readers", static_cast<int64_t>(readerCount(options)));
    if (derived) {
        writeDerived(line, *derived, seconds);
    }
    // Read after the derivation, so with --derive the peak covers that work as well, but before
    // the export, whose memory is not in it. An unavailable figure prints as 0.
    line.field("peakRssBytes", diskcore::ProcessMemory::peakResidentBytes().value_or(0))
        .endObject();
    std::printf("%s\n", line.text().c_str());

    if (!options.output.empty() && !writeOutput(options.output, scan)) {
        return 1;
    }
    return 0;
}
