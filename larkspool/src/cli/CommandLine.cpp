// SPDX-License-Identifier: MIT
#include "larkspool/cli/CommandLine.h"

#include <array>
#include <cerrno>
#include <cstdlib>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "larkspool/archive/ArchiveWriter.h"

namespace larkspool {

namespace {

// Parses the command line into a ParsedCommandLine and builds the help and version texts. The
// kOptions table serves both the parser and helpText. Parser::parse takes the arguments in order:
// findOption maps one to its table row and splits off an attached value, the row's Kind decides
// whether a value is due, and apply converts it and stores it in m_cli. The first error ends
// parsing with exit code 2 and a message; help and version end it too, with text for standard
// output. Nothing is printed here, as the caller gets the texts back.
enum class Kind { Flag, Path, Text, Source, Count, Epoch, Help, Version };

struct OptionInfo {
    // Zero when the option has no short form.
    char shortName;
    std::string_view longName;
    std::string_view valueName;
    Kind kind;
    std::string_view help;
    std::string_view extra;  // default and possible values shown in help
};

constexpr std::string_view kShortAbout =
    "Pack local Claude Code and Codex sessions into a Tidemark archive";
constexpr std::string_view kLongAbout =
    "Reads the transcripts Claude Code and Codex already keep on this machine and writes one "
    "ZIP holding your prompts and the assistant's replies. Tool calls, tool output, reasoning "
    "traces, and file contents are left behind. Upload the ZIP to Tidemark without unzipping "
    "it.";
constexpr std::string_view kUsage = "larkspool [OPTIONS]";

// Help lists the options in this order. A new row also needs handling in Parser::apply: a Path or
// Flag name unknown there is accepted and then ignored, and the Text, Source, Count and Epoch
// kinds each write to one fixed field.
constexpr std::array<OptionInfo, 17> kOptions = {{
    {'o', "output", "PATH", Kind::Path, "Where to write the archive", ""},
    {0, "source", "SOURCE", Kind::Source, "Which agent's sessions to read",
     "[default: all] [possible values: all, claude, codex]"},
    {0, "claude-dir", "PATH", Kind::Path, "Claude Code home directory", ""},
    {0, "codex-dir", "PATH", Kind::Path, "Codex home directory", ""},
    {0, "since", "DATE", Kind::Text,
     "Only pack sessions last active on or after this date (YYYY-MM-DD)", ""},
    {0, "no-assistant", "", Kind::Flag,
     "Pack only your prompts, leaving out the assistant's replies", ""},
    {0, "no-redact", "", Kind::Flag, "Leave credential-shaped tokens unmasked", ""},
    {0, "include-subagents", "", Kind::Flag,
     "Also pack transcripts of subagents your sessions spawned", ""},
    {0, "max-message-chars", "N", Kind::Count,
     "Truncate any single message longer than this many characters", ""},
    {0, "dry-run", "", Kind::Flag, "Report what would be packed without writing the archive", ""},
    {0, "list", "", Kind::Flag, "Print one line per session", ""},
    {0, "no-history", "", Kind::Flag,
     "Pack only sessions with a surviving transcript, ignoring the prompt history both CLIs "
     "keep for sessions they have since pruned",
     ""},
    {0, "no-usage", "", Kind::Flag,
     "Leave out the token and tool accounting that explains why sessions were expensive. The "
     "report's efficiency findings need it",
     ""},
    {0, "modified-before", "EPOCH_SECONDS", Kind::Epoch,
     "Include only transcript files whose filesystem mtime is strictly before this epoch", ""},
    {0, "receipt", "PATH", Kind::Path,
     "Write a private aggregate receipt after a successful archive export", ""},
    {'h', "help", "", Kind::Help, "Print help (see more with '--help')", ""},
    {'V', "version", "", Kind::Version, "Print version", ""},
}};

bool takesValue(Kind kind) {
    // Works by exclusion, so a new Kind takes a value unless it is added here.
    return kind != Kind::Flag && kind != Kind::Help && kind != Kind::Version;
}

std::string displayName(const OptionInfo& option) {
    // Gives the form used in error messages, such as "--output <PATH>" or "--list".
    std::string name = "--" + std::string(option.longName);
    if (takesValue(option.kind)) {
        name += " <" + std::string(option.valueName) + ">";
    }
    return name;
}

std::string emphasis(std::string_view text, bool colour, std::string_view code) {
    if (!colour) {
        return std::string(text);
    }
    // In these ANSI sequences code "1" is bold and "1;4" bold and underlined. The final "0" resets
    // the style so that it does not run on.
    return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

// Decimal u64 with an optional leading "+".
std::optional<uint64_t> parseCount(std::string_view text, std::string& reason) {
    // One plus sign is dropped, so "+7" is 7, "+" alone reports an empty string, and "++7" or "-7"
    // reports an invalid digit.
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
    }
    if (text.empty()) {
        reason = "cannot parse integer from empty string";
        return std::nullopt;
    }
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') {
            reason = "invalid digit found in string";
            return std::nullopt;
        }
        uint64_t digit = static_cast<uint64_t>(c - '0');
        // Tests before multiplying, since unsigned overflow would wrap silently. The maximum is
        // 18446744073709551615: after 1844674407370955161 a digit of 5 still fits, because
        // (maximum - 5) / 10 is that same value, while a 6 lowers the bound by one and is refused.
        if (value > (UINT64_MAX - digit) / 10) {
            reason = "number too large to fit in target type";
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Folds ASCII letters of a alone, so b must be given in lower case.
        char x = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] + 32) : a[i];
        if (x != b[i]) {
            return false;
        }
    }
    return true;
}

// A decimal floating-point literal: sign, digits with an optional fraction,
// an optional exponent, or inf/infinity/nan in any case.
std::optional<double> parseEpoch(std::string_view text) {
    // The grammar is checked by hand first because strtod alone would also take leading spaces,
    // hexadecimal such as "0x10", or a number followed by other text.
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        body.remove_prefix(1);
    }
    bool special = equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity") ||
                   equalsIgnoringCase(body, "nan");
    if (!special) {
        size_t i = 0, digits = 0;
        auto digitRun = [&] {
            size_t start = i;
            while (i < body.size() && body[i] >= '0' && body[i] <= '9') {
                ++i;
            }
            return i - start;
        };
        digits += digitRun();
        if (i < body.size() && body[i] == '.') {
            ++i;
            digits += digitRun();
        }
        // Digits on one side of the point are enough: "5." and ".5" pass, "." does not.
        if (digits == 0) {
            return std::nullopt;
        }
        if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
            ++i;
            if (i < body.size() && (body[i] == '+' || body[i] == '-')) {
                ++i;
            }
            // An exponent mark needs digits after it, so "1e" and "1e+" are refused while "1e-3"
            // passes.
            if (digitRun() == 0) {
                return std::nullopt;
            }
        }
        if (i != body.size()) {
            return std::nullopt;
        }
    }
    // strtod needs a terminated string, which a string_view does not promise. The copy is made
    // from text, not body, so that the sign counts.
    std::string copy(text);
    return std::strtod(copy.c_str(), nullptr);
}

// The option `argument` names ("--name", "--name=value", "-x", "-xvalue",
// "-x=value"), with the value written into the same argument; nullptr for none.
const OptionInfo* findOption(const std::string& argument, std::optional<std::string>& attached) {
    const OptionInfo* option = nullptr;
    if (argument.starts_with("--") && argument.size() > 2) {
        std::string_view body = std::string_view(argument).substr(2);
        // Splits at the first '=', so the value may hold more of them: "--output=a=b" gives "a=b".
        // "--output=" attaches an empty value, which is not the same as none.
        size_t equals = body.find('=');
        if (equals != std::string_view::npos) {
            attached = std::string(body.substr(equals + 1));
        }
        for (const OptionInfo& candidate : kOptions) {
            option = candidate.longName == body.substr(0, equals) ? &candidate : option;
        }
    } else if (argument.size() >= 2 && argument[0] == '-' && argument[1] != '-') {
        for (const OptionInfo& candidate : kOptions) {
            option = candidate.shortName == argument[1] ? &candidate : option;
        }
        if (argument.size() > 2) {
            std::string_view rest = std::string_view(argument).substr(2);
            // For an option that takes a value, "-o=x" and "-ox" both give "x". Otherwise the text
            // after the letter stays whole and parse rejects it, so "-hV" is an error and not two
            // options.
            if (rest.front() == '=' && option && takesValue(option->kind)) {
                rest.remove_prefix(1);
            }
            attached = std::string(rest);
        }
    }
    return option;
}

class Parser {
public:
    explicit Parser(bool colour) : m_colour(colour) {}

    ParsedCommandLine parse(const std::vector<std::string>& arguments);

private:
    ParsedCommandLine reject(const std::string& message) const {
        ParsedCommandLine result;
        result.exitCode = 2;
        result.standardError = fmt::format(
            "larkspool: {}\n\nUsage: {}\n\nFor more information, try '--help'.\n", message, kUsage);
        return result;
    }
    std::optional<std::string> apply(const OptionInfo& option, const std::string& value);

    bool m_colour;
    Cli m_cli;
};

std::optional<std::string> Parser::apply(const OptionInfo& option, const std::string& value) {
    // Returns the error text for reject, or nothing once the value is stored. Path and Flag rows
    // are told apart further by longName.
    std::string name = displayName(option);
    switch (option.kind) {
        case Kind::Path:
            // Reached through "--output=" or an empty next argument, and worded like the error for
            // a value that is absent.
            if (value.empty()) {
                return fmt::format("a value is required for '{}' but none was supplied", name);
            }
            if (option.longName == "output") m_cli.output = value;
            if (option.longName == "claude-dir") m_cli.claudeDir = value;
            if (option.longName == "codex-dir") m_cli.codexDir = value;
            if (option.longName == "receipt") m_cli.receipt = value;
            return std::nullopt;
        case Kind::Text:
            // Kept as raw text; the date is not checked here.
            m_cli.since = value;
            return std::nullopt;
        case Kind::Source:
            if (value == "all") m_cli.source = SourceChoice::All;
            else if (value == "claude") m_cli.source = SourceChoice::Claude;
            else if (value == "codex") m_cli.source = SourceChoice::Codex;
            else {
                return fmt::format(
                    "invalid value '{}' for '{}'\n  [possible values: all, claude, codex]", value,
                    name);
            }
            return std::nullopt;
        case Kind::Count: {
            std::string reason;
            m_cli.maxMessageChars = parseCount(value, reason);
            if (!m_cli.maxMessageChars) {
                return fmt::format("invalid value '{}' for '{}': {}", value, name, reason);
            }
            return std::nullopt;
        }
        case Kind::Epoch:
            m_cli.modifiedBefore = parseEpoch(value);
            if (!m_cli.modifiedBefore) {
                return fmt::format("invalid value '{}' for '{}': invalid float literal", value,
                                   name);
            }
            return std::nullopt;
        case Kind::Flag:
            if (option.longName == "no-assistant") m_cli.noAssistant = true;
            if (option.longName == "no-redact") m_cli.noRedact = true;
            if (option.longName == "include-subagents") m_cli.includeSubagents = true;
            if (option.longName == "dry-run") m_cli.dryRun = true;
            if (option.longName == "list") m_cli.list = true;
            if (option.longName == "no-history") m_cli.noHistory = true;
            if (option.longName == "no-usage") m_cli.noUsage = true;
            return std::nullopt;
        // parse returns on these two kinds before it calls apply; the cases keep the switch
        // complete.
        case Kind::Help:
        case Kind::Version:
            return std::nullopt;
    }
    return std::nullopt;
}

ParsedCommandLine Parser::parse(const std::vector<std::string>& arguments) {
    // Keyed by long name, so "-o a --output b" counts as a repeat. The views point into the static
    // table and stay valid.
    std::set<std::string_view> seen;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // There are no positional arguments, so "--" is accepted just as the last argument.
        if (argument == "--") {
            if (i + 1 < arguments.size()) {
                return reject(fmt::format("unexpected argument '{}' found", arguments[i + 1]));
            }
            break;
        }
        std::optional<std::string> attached;
        const OptionInfo* option = findOption(argument, attached);
        if (option == nullptr) {
            return reject(fmt::format("unexpected argument '{}' found", argument));
        }
        // Answered at once, so later arguments are not looked at, but an error further left has
        // already been returned.
        if (option->kind == Kind::Help || option->kind == Kind::Version) {
            if (attached) {
                return reject(fmt::format("unexpected argument '{}' found", argument));
            }
            ParsedCommandLine result;
            // "--help" gives the long form and "-h" the short one.
            result.standardOutput = option->kind == Kind::Help
                                        ? helpText(argument == "--help", m_colour)
                                        : versionText();
            return result;
        }
        if (!seen.insert(option->longName).second) {
            return reject(
                fmt::format("the argument '{}' cannot be used multiple times", displayName(*option)));
        }
        std::string value;
        if (takesValue(option->kind)) {
            if (attached) {
                value = *attached;
            } else if (i + 1 < arguments.size()) {
                // Takes the next argument whatever it looks like, so "--modified-before -5" works.
                // Moving i on keeps it from being parsed as an option itself.
                value = arguments[++i];
            } else {
                return reject(fmt::format("a value is required for '{}' but none was supplied",
                                          displayName(*option)));
            }
        } else if (attached) {
            return reject(fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                      *attached, displayName(*option)));
        }
        if (auto error = apply(*option, value)) {
            return reject(*error);
        }
    }
    // Checked after the loop so that the two options may come in either order.
    if (m_cli.modifiedBefore && !m_cli.noHistory) {
        return reject(
            "the argument '--modified-before <EPOCH_SECONDS>' requires '--no-history'");
    }
    ParsedCommandLine result;
    // The results for errors, help and version do not set this, so it marks a command line that
    // should be carried out.
    result.shouldRun = true;
    result.cli = m_cli;
    return result;
}

}  // namespace

ParsedCommandLine parseCommandLine(const std::vector<std::string>& arguments, bool colour) {
    // A new Parser per call matters because m_cli keeps what earlier arguments set.
    return Parser(colour).parse(arguments);
}

std::string helpText(bool longForm, bool colour) {
    const std::string_view heading = "1;4";
    const std::string_view strong = "1";
    std::string text = fmt::format("{}\n\n{} {}\n\n{}\n", longForm ? kLongAbout : kShortAbout,
                                   emphasis("Usage:", colour, heading), kUsage,
                                   emphasis("Options:", colour, heading));
    for (const OptionInfo& option : kOptions) {
        // Four spaces take the place of "-x, ", so the long names line up.
        std::string names = option.shortName ? fmt::format("-{}, --{}", option.shortName, option.longName)
                                           : fmt::format("    --{}", option.longName);
        std::string value = takesValue(option.kind) ? fmt::format(" <{}>", option.valueName) : "";
        std::string help(option.help);
        if (option.kind == Kind::Help && longForm) {
            help = "Print help (see a summary with '-h')";
        }
        // The width is measured on this copy without escape codes, which take up bytes but no
        // columns.
        std::string plain = names + value;
        std::string shown = emphasis(names, colour, strong) + value;
        if (longForm) {
            text += fmt::format("  {}\n          {}\n", shown, help);
            if (!option.extra.empty()) {
                text += fmt::format("\n          {}\n", option.extra);
            }
            text += '\n';
        } else {
            // Pads names to 38 characters: "-o, --output <PATH>" has 19 and gets 19 spaces. A name
            // that fills the column still gets one.
            std::string padding(plain.size() < 38 ? 38 - plain.size() : 1, ' ');
            text += fmt::format("  {}{}{}{}{}\n", shown, padding, help, option.extra.empty() ? "" : " ",
                                option.extra);
        }
    }
    // In the long form an entry ends in a blank line; dropping the last newline leaves a single
    // one at the end of the text.
    if (longForm && text.ends_with("\n\n")) {
        text.pop_back();
    }
    return text;
}

std::string versionText() {
    return fmt::format("larkspool {}\n", kToolVersion);
}

}  // namespace larkspool
