// SPDX-License-Identifier: MIT
#include "diskcore/foundation/CommandLineCheck.h"

#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace diskcore::cli {

namespace {

// How `options` names `argument`: not at all, as a flag, or as an option
// with a value.
enum class Known { no, flag, value };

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

// `value` as a person writes it: 86400, not 8.64e+04.
std::string written(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

int refuse(std::FILE* err, std::string_view program, const std::string& message, std::string_view usage) {
    std::fprintf(err, "%.*s: %s\n%.*s", static_cast<int>(program.size()), program.data(), message.c_str(),
                 static_cast<int>(usage.size()), usage.data());
    return 2;
}

}  // namespace

std::optional<int> screen(int argc, char* const* argv, std::string_view usage, std::string_view options,
                          std::FILE* out, std::FILE* err) {
    std::string_view program = argc > 0 && argv[0] ? argv[0] : "";
    program = program.substr(program.rfind('/') + 1);
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--" && lookUp(options, argument) == Known::flag) {
            return std::nullopt;
        }
        if (argument == "--help" || argument == "-h") {
            std::fwrite(usage.data(), 1, usage.size(), out);
            return 0;
        }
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
            ++i;
            break;
        case Known::flag:
            break;
        }
    }
    return std::nullopt;
}

Values::Values(const char* argv0, std::FILE* err) : m_err(err) {
    std::string_view program = argv0 ? argv0 : "";
    m_program = std::string(program.substr(program.rfind('/') + 1));
}

void Values::refuse(std::string_view what, std::string_view text, std::string_view reason) {
    std::fprintf(m_err, "%s: %.*s %.*s, not \"%.*s\"\n", m_program.c_str(), static_cast<int>(what.size()),
                 what.data(), static_cast<int>(reason.size()), reason.data(), static_cast<int>(text.size()),
                 text.data());
    m_refused = true;
}

int64_t Values::whole(std::string_view what, std::string_view text, int64_t least, int64_t most) {
    int64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end || value < least || value > most) {
        refuse(what, text,
               "must be a whole number from " + std::to_string(least) + " to " + std::to_string(most));
        return least;
    }
    return value;
}

double Values::decimal(std::string_view what, std::string_view text, double least, double most) {
    // strtod for the C locale's decimal point; from_chars for doubles is
    // not in every standard library this builds with.
    const std::string copy(text);
    char* end = nullptr;
    errno = 0;
    const double value = copy.empty() ? 0 : std::strtod(copy.c_str(), &end);
    // Digits, a point and an exponent only: no "nan", "inf", hexadecimal
    // or leading space.
    const bool plain = !copy.empty() && copy.find_first_not_of("0123456789.eE+-") == std::string::npos &&
                       copy.find_first_of("0123456789") != std::string::npos && copy.front() != '+';
    if (!plain || end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value) ||
        value < least || value > most) {
        refuse(what, text, "must be a number from " + written(least) + " to " + written(most));
        return least;
    }
    return value;
}

std::string Values::existing(std::string_view what, std::string_view path, PathKind kind) {
    const std::string copy(path);
    struct stat status {};
    if (copy.empty() || ::stat(copy.c_str(), &status) != 0) {
        const int error = copy.empty() ? ENOENT : errno;
        refuse(what, path,
               error == ENOENT ? std::string("must be a path that exists")
                               : std::string("must be a path that can be looked at (") + std::strerror(error) + ")");
    } else if (kind == PathKind::folder && !S_ISDIR(status.st_mode)) {
        refuse(what, path, "must be a folder");
    } else if (kind == PathKind::file && S_ISDIR(status.st_mode)) {
        refuse(what, path, "must be a file, not a folder");
    }
    return copy;
}

std::string Values::destination(std::string_view what, std::string_view path) {
    const std::string copy(path);
    const size_t slash = copy.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : copy.substr(0, slash);
    struct stat status {};
    if (copy.empty() || copy.back() == '/' || ::stat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        refuse(what, path, "must name a file in a folder that exists");
    }
    return copy;
}

}  // namespace diskcore::cli
