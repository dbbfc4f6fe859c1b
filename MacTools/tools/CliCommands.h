// SPDX-License-Identifier: MIT
// mactools_cli: the Mac Controls engine from the command line, on this
// system or on a folder-backed fake.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace mactools::cli {

// Exit codes: 0 done without problems, 1 problems (listed in the JSON
// output) or a failure (on standard error), 2 bad usage (CLI11's).
struct Options {
    std::optional<std::string> root;  // --root DIR: the fake Mac in DIR
    std::string command;              // init, state, plan, apply, undo-all, journal, profile,
                                      // install-profile, remove-profile, background, storage, clean
    std::vector<std::string> want;    // --want: tweak ids wanted on
    std::vector<std::string> undo;    // --undo: ids switched by hand
    std::optional<std::string> ai;    // --ai KEPT: lock Apple Intelligence keeping these ids
    std::string action;               // background: list|off|on; storage: scan
    std::vector<std::string> labels;  // background off/on: the item labels
    std::string file;                 // clean: the reviewed JSON; install-profile: the profile
};

int run(const Options& options, std::ostream& out, std::ostream& err);

}  // namespace mactools::cli
