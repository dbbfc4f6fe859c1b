// SPDX-License-Identifier: MIT
#include "diskcore/foundation/CommandLineOptions.h"

#include <algorithm>

#include "diskcore/foundation/CommandLineCheck.h"

namespace diskcore::cli {

// Holds a program's option table and, once the command line is read, the options and operands
// found on it. `read` passes the arguments to `screen` first and sorts them only when that gives
// no exit code; `given` and `value` then answer from what it recorded. The one table drives the
// usage text, the names handed to `screen` and the matching, and an option whose `value` text is
// empty is a flag that takes no argument.
Options::Options(std::string_view program, std::vector<Option> options, std::string_view operands,
                 std::string_view about)
    : m_program(program), m_options(std::move(options)), m_operandText(operands), m_about(about) {}

// The whole argument must match: with an option named "--size", "--size=4" is not found. The
// result points into m_options.
const Option* Options::find(std::string_view name) const {
    for (const Option& option : m_options) {
        if (option.name == name) {
            return &option;
        }
    }
    return nullptr;
}

std::string Options::usage() const {
    std::string text = "usage: " + m_program;
    size_t width = 0;
    for (const Option& option : m_options) {
        std::string shown(option.name);
        if (!option.value.empty()) {
            shown += " " + std::string(option.value);
        }
        text += " [" + shown + "]";
        // The widest name with its value sets the help column, so the subtraction below cannot
        // wrap. With "-v" (2) and "--out FILE" (10), "-v" gets 10 - 2 + 2 = 10 spaces.
        width = std::max(width, shown.size());
    }
    if (!m_operandText.empty()) {
        text += " " + m_operandText;
    }
    text += "\n";
    if (!m_about.empty()) {
        text += "\n" + m_about + "\n";
    }
    if (!m_options.empty()) {
        text += "\n";
        for (const Option& option : m_options) {
            std::string shown(option.name);
            if (!option.value.empty()) {
                shown += " " + std::string(option.value);
            }
            text += "  " + shown + std::string(width - shown.size() + 2, ' ') + std::string(option.help) + "\n";
        }
    }
    return text;
}

std::optional<int> Options::read(int argc, char* const* argv, std::FILE* out, std::FILE* err) {
    std::string names;
    for (const Option& option : m_options) {
        // A trailing "=" marks an option that takes a value, as in "-v --out= ".
        names += std::string(option.name) + (option.value.empty() ? " " : "= ");
    }
    if (auto exit = screen(argc, argv, usage(), names, out, err)) {
        return exit;
    }
    m_given.clear();
    m_operands.clear();
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        const Option* option = find(argument);
        if (!option) {
            m_operands.push_back(argument);  // the screen let no unknown option through
        } else if (option->value.empty()) {
            m_given.emplace_back(argument, std::string());
        } else {
            // Stepping over the value here keeps it from being matched as an option or kept as an
            // operand.
            m_given.emplace_back(argument, argv[++i]);  // the screen saw its value
        }
    }
    return std::nullopt;
}

bool Options::given(std::string_view name) const {
    return std::any_of(m_given.begin(), m_given.end(), [&](const auto& use) { return use.first == name; });
}

std::optional<std::string> Options::value(std::string_view name) const {
    // Searched from the back so that the last use wins: "--out a --out b" gives "b". A flag that
    // was given yields an empty string, not nullopt.
    for (auto use = m_given.rbegin(); use != m_given.rend(); ++use) {
        if (use->first == name) {
            return use->second;
        }
    }
    return std::nullopt;
}

}  // namespace diskcore::cli
