// SPDX-License-Identifier: MIT
// The check every hand-parsed program runs on its command line first, so
// that no option is ever taken for a path or a number.
#pragma once

#include <cstdio>
#include <optional>
#include <string_view>

namespace diskcore::cli {

// Screens argv before the program's own parser reads it, changing nothing:
// - "--help" or "-h" (before a "--" that ends the options): `usage` on
//   standard output, answer 0;
// - an argument that starts with "-" (but is not "-" alone) and that
//   `options` does not name: "PROGRAM: unknown option ARG" and `usage` on
//   standard error, answer 2;
// - an option that `options` names with a trailing "=" ("--home=") takes
//   the next argument as its value, whatever it looks like; when there is
//   none, "PROGRAM: ARG needs a value" and `usage` on standard error,
//   answer 2;
// - "--", when `options` names it, ends the options: nothing after it is
//   looked at (the program's parser takes it from there).
// `options` is the program's options separated by spaces ("--json --sizes
// --remove="); PROGRAM is the last component of argv[0]. Nothing when the
// program is to go on. Writes nothing else (`out` and `err` stand for the
// standard streams) and touches no file.
std::optional<int> screen(int argc, char* const* argv, std::string_view usage, std::string_view options,
                          std::FILE* out = stdout, std::FILE* err = stderr);

}  // namespace diskcore::cli
