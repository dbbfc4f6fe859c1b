// SPDX-License-Identifier: MIT
// One run of the packer: read, filter, report, write the archive and receipt.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>

#include "larkspool/archive/ArchiveWriter.h"
#include "larkspool/cli/CommandLine.h"

namespace larkspool {

class TranscriptAccessHooks;

// What a run takes from its process: environment variables, the two output
// streams, the clock, the folder of the private text spool, and test seams.
struct RunEnvironment {
    std::function<std::optional<std::string>(const char* name)> variable;
    std::ostream& out;
    std::ostream& err;
    Clock clock = systemClock;
    std::string spoolFolder = "/tmp";
    TranscriptAccessHooks* hooks = nullptr;

    // The process's own environment, streams, clock and $TMPDIR.
    static RunEnvironment process(std::ostream& out, std::ostream& err);
};

// Runs the packer and returns the exit status: 0 when the archive was written
// (with its receipt when asked), after a dry run, or when nothing matched and
// the receipt was written; 1 after printing "larkspool: <message>" on `err`.
// Progress goes to `err`, the report and closing lines to `out`. The archive
// is created with mode 0600. Single-threaded.
int run(const Cli& cli, RunEnvironment& environment);

// "1 session", "0 sessions", "2 pruned sessions".
std::string countText(uint64_t count, std::string_view word);

// "3.0 MB" from 0.1 MB up, otherwise whole kilobytes ("2 KB"); ties round to even.
std::string sizeText(uint64_t bytes);

}  // namespace larkspool
