// SPDX-License-Identifier: MIT
// The check every hand-parsed program runs on its command line first, so
// that no option is ever taken for a path or a number.
#pragma once

#include <cstdio>
#include <cstdint>
#include <optional>
#include <string>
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

// What a path given on the command line must be.
enum class PathKind { any, folder, file };

// Reads the values a program's parser found, checking each before the
// program touches anything. A value it cannot use is refused with one
// sentence on `err` that names what it was for and the text given
// ("bare_walk: threads must be a whole number from 1 to 4096, not
// \"abc\""); the program reads on and, once parsing is done, ends with
// exit status 2 when refused() says so. A refused value reads as `least`
// (or the path as given), so that the rest of the parse stays in range.
class Values {
public:
    explicit Values(const char* argv0, std::FILE* err = stderr);

    // A decimal integer, all of `text`, in [least, most].
    int64_t whole(std::string_view what, std::string_view text, int64_t least, int64_t most);
    // A decimal number (no "nan", no "inf"), all of `text`, in [least, most].
    double decimal(std::string_view what, std::string_view text, double least, double most);
    // A path that exists (followed through symbolic links) and is of `kind`.
    std::string existing(std::string_view what, std::string_view path, PathKind kind = PathKind::any);
    // A file to make: a name (not ending in "/") in a folder that exists.
    std::string destination(std::string_view what, std::string_view path);
    // Refuses `text` for `what` with `reason` ("PROGRAM: what reason, not
    // \"text\""), for the checks a program makes itself.
    void refuse(std::string_view what, std::string_view text, std::string_view reason);

    bool refused() const { return m_refused; }
    static constexpr int kRefusedStatus = 2;

private:
    std::string m_program;
    std::FILE* m_err;
    bool m_refused = false;
};

}  // namespace diskcore::cli
