// SPDX-License-Identifier: MIT
#include "diskcore/aisessions/ConversationExport.h"

#include <charconv>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <system_error>

#include "diskcore/foundation/Paths.h"

namespace diskcore::ConversationExport {

// Prepares the run of the external packer, reads the reason for a failure from its output and does
// the calendar arithmetic on dates. packerArguments assembles the command line and writes the
// cutoff through cutoffText, while packerInputFiles counts the files in the same two home folders.
// The date functions go through local and mktime, so they work in days of the local time zone, not
// in blocks of 86400 seconds.
std::vector<std::string> packerArguments(std::string_view source, const std::string& home,
                                         Date cutoff, const std::string& receipt,
                                         const std::string& archive) {
    return {"--no-history",      "--include-subagents",
            "--source",          std::string(source),
            "--claude-dir",      paths::appending(home, ".claude"),
            "--codex-dir",       paths::appending(home, ".codex"),
            "--modified-before", cutoffText(cutoff),
            "--receipt",         receipt,
            "--output",          archive};
}

// Counts regular files whatever their name. Symbolic links are not counted, because symlink_status
// looks at the link itself. A folder that cannot be opened adds nothing, and an error while
// advancing ends that folder's walk but keeps the count so far.
size_t packerInputFiles(const std::string& home) {
    namespace fs = std::filesystem;
    size_t files = 0;
    for (const char* folder : {".claude", ".codex"}) {
        std::error_code error;
        fs::recursive_directory_iterator it(paths::appending(home, folder),
                                            fs::directory_options::skip_permission_denied, error);
        for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            if (fs::is_regular_file(it->symlink_status(error))) {
                ++files;
            }
        }
    }
    return files;
}

bool reportsNoSpace(std::string_view output) {
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r')) {
        output.remove_suffix(1);
    }
    // With a single line rfind returns npos, and npos + 1 wraps to 0, so the whole output is
    // taken.
    std::string_view line = output.substr(output.rfind('\n') + 1);
    constexpr std::string_view kPrefix = "larkspool: ";
    if (!line.starts_with(kPrefix)) {
        return false;
    }
    line.remove_prefix(kPrefix.size());
    bool writing = line.starts_with("Could not write ");
    for (std::string_view step : {"create", "write", "finish", "sync"}) {
        writing = writing || line.starts_with("could not " + std::string(step) + " receipt: ");
    }
    // On Linux 28 is ENOSPC and 122 is EDQUOT, so a used-up quota counts as lack of space too.
    return writing && (line.ends_with("(os error 28)") || line.ends_with("(os error 122)"));
}

std::string cutoffText(Date cutoff) {
    char buffer[64];
    double seconds = cutoff.unixSeconds();
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, seconds);
    std::string text(buffer, end);
    // to_chars picks the shortest form: 1700000001 prints without a point and becomes
    // "1700000001.0", while 1700000000 prints as "1.7e+09" and stays as it is. Infinity and NaN
    // get no suffix.
    if (std::isfinite(seconds) && text.find_first_of(".eE") == std::string::npos) {
        text += ".0";
    }
    return text;
}

namespace {

std::tm local(Date date) {
    // Rounding down matters before 1970: -0.5 belongs to second -1, where a plain cast would give
    // 0.
    time_t seconds = static_cast<time_t>(std::floor(date.unixSeconds()));
    std::tm parts{};
    localtime_r(&seconds, &parts);
    return parts;
}

}  // namespace

Date startOfLocalDay(Date date) {
    std::tm parts = local(date);
    parts.tm_hour = 0;
    parts.tm_min = 0;
    parts.tm_sec = 0;
    // Lets mktime decide whether daylight saving applies at midnight, which can differ from the
    // hour the date came from.
    parts.tm_isdst = -1;
    return Date::fromUnix(static_cast<double>(mktime(&parts)));
}

Date localDaysBefore(Date date, int days) {
    double fraction = date.unixSeconds() - std::floor(date.unixSeconds());
    std::tm parts = local(date);
    // mktime normalises a day outside the month: 3 March less 5 days is day -2, which becomes 26
    // February in a common year. The wall clock time is kept where it exists, even across a
    // daylight saving change.
    parts.tm_mday -= days;
    parts.tm_isdst = -1;
    time_t result = mktime(&parts);
    // mktime signals failure with -1, and the date then comes back unchanged.
    if (result == static_cast<time_t>(-1)) {
        return date;
    }
    return Date::fromUnix(static_cast<double>(result) + fraction);
}

std::string localDayText(Date date) {
    std::tm parts = local(date);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d", &parts);
    return buffer;
}

}  // namespace diskcore::ConversationExport
