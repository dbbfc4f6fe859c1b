// SPDX-License-Identifier: MIT
#include "diskcore/foundation/CommandLineCheck.h"

#include <cstdio>
#include <string>

namespace diskcore::cli {

namespace {

// How `options` names `argument`: not at all, as a flag, or as an option
// with a value.
enum class Known { no, flag, value };

// `options` is a list separated by spaces, where a trailing '=' marks an option that takes a
// value. With "--force --out=", "--force" is a flag and "--out" takes a value, but "--out=x" is
// unknown because the whole argument is compared.
Known lookUp(std::string_view options, std::string_view argument) {
    for (size_t start = 0; start < options.size();) {
        size_t end = options.find(' ', start);
        if (end == std::string_view::npos) {
            end = options.size();
        }
        std::string_view option = options.substr(start, end - start);
        if (option.ends_with('=') && option.substr(0, option.size() - 1) == argument) {
            return Known::value;
        }
        if (!option.empty() && option == argument) {
            return Known::flag;
        }
        start = end + 1;
    }
    return Known::no;
}

int refuse(std::FILE* err, std::string_view program, const std::string& message, std::string_view usage) {
    // The views need not end in a zero byte, so their lengths are passed along.
    std::fprintf(err, "%.*s: %s\n%.*s", static_cast<int>(program.size()), program.data(), message.c_str(),
                 static_cast<int>(usage.size()), usage.data());
    return 2;
}

}  // namespace

// Returns an exit status when the program should stop, 0 after help and 2 after a refusal, or
// nullopt when it may go on.
std::optional<int> screen(int argc, char* const* argv, std::string_view usage, std::string_view options,
                          std::FILE* out, std::FILE* err) {
    std::string_view program = argc > 0 && argv[0] ? argv[0] : "";
    // Without a slash rfind gives npos, and adding 1 wraps to 0, so the whole name is kept.
    program = program.substr(program.rfind('/') + 1);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // "--" ends the screening only if `options` lists it; otherwise it is refused below as
        // unknown.
        if (argument == "--" && lookUp(options, argument) == Known::flag) {
            return std::nullopt;
        }
        if (argument == "--help" || argument == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), out);
            return 0;
        }
        // Operands, empty arguments and a lone "-" pass unchecked.
        if (argument.size() < 2 || argument[0] != '-') {
            continue;
        }
        switch (lookUp(options, argument)) {
        case Known::no:
            return refuse(err, program, "unknown option " + std::string(argument), usage);
        case Known::value:
            if (i + 1 >= argc) {
                return refuse(err, program, std::string(argument) + " needs a value", usage);
            }
            // The value is skipped unseen, so it may begin with '-' or even be "--help".
            ++i;
            break;
        case Known::flag:
            break;
        }
    }
    return std::nullopt;
}

}  // namespace diskcore::cli
