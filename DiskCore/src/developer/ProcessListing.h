// SPDX-License-Identifier: MIT
// Reads a process listing of the form `ps -o pid=,<field>=` prints.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace diskcore {

struct ListedProcess {
    std::string pid;      // as it stood in the listing
    std::string command;  // an executable path or a command line
};

// One process a line ("\n"-separated; empty lines dropped). Each line is
// trimmed of blanks and tabs and split at its first whitespace: the first
// piece must be a decimal number that fits a signed 32-bit integer, and a
// second piece must follow. With `trimCommand` the command starts after the
// whole run of whitespace; without it, after that one character (further
// blanks stay, as the npx review reads them). Lines that do not fit are
// dropped. Pure.
std::vector<ListedProcess> parseProcessListing(std::string_view output, bool trimCommand = false);

}  // namespace diskcore
