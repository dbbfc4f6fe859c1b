// SPDX-License-Identifier: MIT
// The larkspool command line: options, help and version texts, and parsing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace larkspool {

enum class SourceChoice { All, Claude, Codex };

// The parsed command line. Paths hold raw operating-system strings.
struct Cli {
    std::optional<std::string> output;
    SourceChoice source = SourceChoice::All;
    std::optional<std::string> claudeDir;
    std::optional<std::string> codexDir;
    std::optional<std::string> since;
    bool noAssistant = false;
    bool noRedact = false;
    bool includeSubagents = false;
    bool dryRun = false;
    bool list = false;
    bool noHistory = false;
    bool noUsage = false;
    std::optional<uint64_t> maxMessageChars;
    std::optional<double> modifiedBefore;
    std::optional<std::string> receipt;
};

// What parsing decided: run with `cli`, or exit at once with `exitCode` (0
// after help or version, their text in `standardOutput`; 2 for a rejected
// command line, the message and usage in `standardError`).
struct ParsedCommandLine {
    bool shouldRun = false;
    Cli cli;
    int exitCode = 0;
    std::string standardOutput;
    std::string standardError;
};

// Parses the arguments after the program name. Every option may be given at
// most once; a value follows its option as the next argument (whatever it
// looks like) or after "="; short options also take "-oVALUE". Numbers are
// decimal only ("010" is ten; "0x10" is refused). `colour` adds terminal
// emphasis to the help text. Pure; any thread.
ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, bool colour = false);

// The help texts ("-h" gives the summary, "--help" the long form).
std::string helpText(bool longForm, bool colour);

// "larkspool 0.1.2\n".
std::string versionText();

}  // namespace larkspool
