// SPDX-License-Identifier: MIT
// The option table a program writes once: its usage text, the screen of its
// command line (CommandLineCheck.h) and its reading of argv come from it.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace diskcore::cli {

// One option of a program: its name ("--samples"), the name of its value in
// the usage ("N"; empty for an option that takes none) and its help line.
struct Option {
    std::string_view name;
    std::string_view value;
    std::string_view help;
};

// A program's options written once: the usage text, the screen (`screen`)
// and the reading of argv come from the table.
//
//     cli::Options options("sample_tool", {{"--json", "", "print JSON"},
//                                          {"--limit", "N", "at most N lines"}}, "DIR");
//     if (auto exit = options.read(argc, argv)) return *exit;
//     const bool json = options.given("--json");
//     const std::optional<std::string> limit = options.value("--limit");
//
// A value is handed over as written (the program decides what it accepts);
// "--" is no option here. Pure but for `read`'s writing; any thread.
class Options {
public:
    // `operands` follows the options on the usage line ("DIR", "< queries";
    // empty for none); `about` is the paragraph under it.
    Options(std::string_view program, std::vector<Option> options, std::string_view operands = {},
            std::string_view about = {});

    // "usage: PROGRAM [--json] [--limit N] DIR\n", then the about paragraph
    // and one line per option, each after a blank line.
    std::string usage() const;

    // `screen` with the usage and the table (help, unknown options, missing
    // values: its answer is returned), then the arguments are read. Nothing
    // when the program is to go on.
    std::optional<int> read(int argc, char* const* argv, std::FILE* out = stdout, std::FILE* err = stderr);

    // After `read`: whether `name` was given, the value of its last use, and
    // the arguments that are neither options nor their values, in order.
    bool given(std::string_view name) const;
    std::optional<std::string> value(std::string_view name) const;
    const std::vector<std::string>& operands() const { return m_operands; }

private:
    const Option* find(std::string_view name) const;

    std::string m_program;
    std::vector<Option> m_options;
    std::string m_operandText;
    std::string m_about;
    std::vector<std::pair<std::string, std::string>> m_given;  // name, value ("" for a flag)
    std::vector<std::string> m_operands;
};

}  // namespace diskcore::cli
