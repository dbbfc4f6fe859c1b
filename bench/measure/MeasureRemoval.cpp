// SPDX-License-Identifier: MIT
// measure_removal [--exclude DIR]... [--max-entries N] [--parallelism N] PATH...
//
// Measures on the live disk what removing the PATHs together would free and
// prints the report as one line of JSON (the form agents receive, with the
// date as measuredAtUnixSeconds in place of measuredAt). Nothing
// is removed. Exit 0 on success, 1 when the measurement fails (the sentence
// on standard error), 2 for bad arguments.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "diskcore/foundation/CommandLineCheck.h"
#include "diskcore/cleanup/RemovalMeasurement.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Json.h"

namespace {

struct Options {
    std::vector<std::string> paths;
    std::vector<std::string> excluded;
    long long maximumEntries = diskcore::RemovalMeasurement::kStandardEntryLimit;
    int parallelism = 0;
};

int usage(const std::string& message) {
    std::fprintf(stderr,
                 "measure_removal: %s\nusage: measure_removal [--exclude DIR]... [--max-entries N] "
                 "[--parallelism N] PATH...\n",
                 message.c_str());
    return 2;
}

// Fills `options`; returns 0 to go on, else the exit code.
int parse(int argc, char** argv, Options& options) {
    diskcore::cli::Values values(argv[0]);
    bool onlyPaths = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        const char* next = i + 1 < argc ? argv[i + 1] : nullptr;
        if (onlyPaths || arg.empty() || arg[0] != '-') {
            options.paths.push_back(arg);
        } else if (arg == "--") {
            onlyPaths = true;
        } else if (arg == "--exclude") {
            if (!next) {
                return usage("--exclude takes a folder");
            }
            options.excluded.emplace_back(next);
            ++i;
        } else if (arg == "--max-entries") {
            if (!next) {
                return usage("--max-entries takes a whole number");
            }
            options.maximumEntries = values.whole("--max-entries", next, 1, INT64_MAX);
            ++i;
        } else if (arg == "--parallelism") {
            if (!next) {
                return usage("--parallelism takes a whole number from 0 to 64");
            }
            options.parallelism = static_cast<int>(values.whole("--parallelism", next, 0, 64));
            ++i;
        } else {
            return usage("unknown option " + arg);
        }
    }
    if (values.refused()) {
        return values.kRefusedStatus;
    }
    if (options.paths.empty()) {
        return usage("PATH is missing");
    }
    return 0;
}

int run(const Options& options) {
    try {
        diskcore::CancellationToken never;
        auto report = diskcore::RemovalMeasurement::measure(
            options.paths, options.excluded, options.maximumEntries, never, options.parallelism);
        // The report's stored form, but for its date: people and scripts
        // read Unix time here.
        diskcore::json::Json encoded = diskcore::liveremovaljson::encode(report);
        encoded.erase("measuredAt");
        encoded["measuredAtUnixSeconds"] = report.measuredAt.unixSeconds();
        std::string text = diskcore::json::dump(encoded, true);
        std::fwrite(text.data(), 1, text.size(), stdout);
        std::fputc('\n', stdout);
        return 0;
    } catch (const diskcore::EngineError& error) {
        std::fprintf(stderr, "measure_removal: %s\n", error.message().c_str());
        return 1;
    }
}

}  // namespace

int main(int argc, char** argv) {
    constexpr const char* kCommandLine =
        "usage: measure_removal [--exclude DIR]... [--max-entries N] [--parallelism N] PATH...\n";
    if (auto exit = diskcore::cli::screen(argc, argv, kCommandLine,
                                          "--exclude= --max-entries= --parallelism= --")) {
        return *exit;
    }
    Options options;
    if (int code = parse(argc, argv, options)) {
        return code;
    }
    return run(options);
}
