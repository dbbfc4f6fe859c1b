// SPDX-License-Identifier: MIT
#include "pages/aiSessions/AISessionTexts.h"

#include <charconv>
#include <iterator>
#include <cmath>

#include "diskcore/scan/DiskFormat.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"

namespace zizarer::AISessionTexts {

namespace {

using diskcore::AISessionProvider;

// Turns inventory records and reports into the strings shown on the page. Each function works from
// its arguments alone and keeps no state; sizes go through DiskFormat, and project folders shown
// as locations go through StorageLabels. Absent projects and non-finite times are given fixed
// fallback values, so the caller gets text to show in those cases too.
const char* const kDot = " \u00B7 ";

std::string grouped(int64_t value) {
    return LocaleFormat::grouped(value);
}

std::string count(int64_t value, const char* singular, const char* plural) {
    return std::to_string(value) + " " + (value == 1 ? singular : plural);
}

}  // namespace

std::array<Metric, 4> summary(const std::vector<diskcore::AISessionRecord>& sessions) {
    int64_t sums[3] = {};
    int64_t counts[3] = {};
    int64_t archived = 0;
    for (const auto& record : sessions) {
        // Slot 0 holds the total, 1 Claude and 2 any other provider, so a provider added to the
        // enum would be counted as Codex here.
        const size_t slot = record.provider == AISessionProvider::claude ? 1 : 2;
        sums[0] += record.allocatedBytes;
        sums[slot] += record.allocatedBytes;
        ++counts[0];
        ++counts[slot];
        archived += record.isArchived ? 1 : 0;
    }
    using diskcore::DiskFormat::bytes;
    const auto files = [](int64_t count) { return LocaleFormat::counted(count, "transcript file", "transcript files"); };
    return {Metric{bytes(sums[0]), "across " + files(counts[0])},
            Metric{bytes(sums[1]), files(counts[1])},
            Metric{bytes(sums[2]), files(counts[2])},
            Metric{grouped(archived),
                   archived == 1 ? "transcript file archived by Codex" : "transcript files archived by Codex"}};
}

std::string projectName(const diskcore::AISessionRecord& record) {
    if (!record.project) {
        return "Unknown project";
    }
    std::string_view path = *record.project;
    // Trailing slashes would make the last component empty, so "/home/a/demo/" is cut to
    // "/home/a/demo" and gives "demo". The size test keeps the root as "/" instead of reducing it
    // to nothing.
    while (path.size() > 1 && path.back() == '/') {
        path.remove_suffix(1);
    }
    const auto slash = path.rfind('/');
    std::string_view last = slash == std::string_view::npos ? path : path.substr(slash + 1);
    // Reached for the root folder or an empty path, where no component is left to name.
    if (last.empty()) {
        return StorageLabels::location(*record.project);
    }
    return std::string(last);
}

std::string locationLine(const diskcore::AISessionRecord& record) {
    if (record.project) {
        return StorageLabels::location(*record.project);
    }
    return record.isArchived ? "Archived by Codex" : "Project metadata unavailable";
}

std::string locationTooltip(const diskcore::AISessionRecord& record) {
    return record.project ? *record.project : record.path;
}

std::string sessionLine(const diskcore::AISessionRecord& record) {
    return "Session " + record.shortHistoryIdentifier();
}

std::string allocatedLine(const diskcore::AISessionRecord& record) {
    return diskcore::DiskFormat::bytes(record.allocatedBytes);
}

std::string logicalLine(const diskcore::AISessionRecord& record) {
    return diskcore::DiskFormat::bytes(record.logicalBytes) + " logical";
}

// Finds the largest unit that fits and adds only the unit directly below it. 100,000 seconds give
// 1 day with 13,600 left, so "1 day, 3 hours"; 3,605 seconds give just "1 hour", because no whole
// minute follows and seconds are not tried.
std::string relativeAge(diskcore::Date modified, diskcore::Date now) {
    struct Unit {
        int64_t seconds;
        const char* singular;
        const char* plural;
    };
    // Must stay in descending order, since the first unit that fits wins. Months count 30 days and
    // years 365, so 360 days read as "12 months".
    static const Unit units[] = {{365 * 86'400, "year", "years"}, {30 * 86'400, "month", "months"},
                                 {7 * 86'400, "week", "weeks"},   {86'400, "day", "days"},
                                 {3'600, "hour", "hours"},        {60, "minute", "minutes"},
                                 {1, "second", "seconds"}};
    const double elapsed = now.secondsSince(modified);
    // Casting a NaN or an infinity to an integer is undefined, so those become 0 along with
    // negative times. Fractions are dropped: 0.9 seconds reads as "0 seconds".
    int64_t left = elapsed > 0 && std::isfinite(elapsed) ? static_cast<int64_t>(elapsed) : 0;
    for (size_t i = 0; i < std::size(units); ++i) {
        const int64_t whole = left / units[i].seconds;
        if (whole == 0) {
            continue;
        }
        std::string text = count(whole, units[i].singular, units[i].plural);
        left -= whole * units[i].seconds;
        if (i + 1 < std::size(units)) {
            const int64_t next = left / units[i + 1].seconds;
            if (next > 0) {
                text += ", " + count(next, units[i + 1].singular, units[i + 1].plural);
            }
        }
        return text;
    }
    return "0 seconds";
}

std::string showing(size_t rows, int64_t allocatedBytes) {
    return "Showing " + grouped(static_cast<int64_t>(rows)) + kDot +
           diskcore::DiskFormat::bytes(allocatedBytes);
}

std::string footer(const diskcore::AISessionInventoryReport& report) {
    // As "%.2f" in the POSIX locale, whatever LC_NUMERIC says.
    char seconds[64];
    const double elapsed = std::isfinite(report.elapsed) ? report.elapsed : 0.0;
    // to_chars writes no terminator, so one byte of the buffer is held back for the null stored
    // after the digits.
    const auto written =
        std::to_chars(seconds, seconds + sizeof seconds - 1, elapsed, std::chars_format::fixed, 2);
    *written.ptr = '\0';
    return grouped(report.coverage.visitedEntries) + " entries checked" + kDot + seconds + " s";
}

std::string coverageSummary(const diskcore::AISessionInventoryCoverage& coverage) {
    std::string text;
    // Puts the separator only between parts, so any mix of reasons joins cleanly: 3 unreadable
    // entries and a reached entry limit give "3 unreadable entries · directory-entry limit
    // reached".
    auto add = [&](const std::string& part) {
        if (!text.empty()) {
            text += kDot;
        }
        text += part;
    };
    if (coverage.unreadableCount >= 1) {
        add(std::to_string(coverage.unreadableCount) + " unreadable entries");
    }
    if (coverage.skippedLinks >= 1) {
        add(std::to_string(coverage.skippedLinks) + " links skipped");
    }
    if (coverage.entryLimitReached) {
        add("directory-entry limit reached");
    }
    if (coverage.sessionLimitReached) {
        add("transcript-file limit reached");
    }
    return text;
}

// Unlike coverageSummary(), this keeps zero counts, so its text is never empty and cannot serve as
// a test for partial coverage.
std::string coverageCounts(const diskcore::AISessionInventoryCoverage& coverage) {
    return grouped(coverage.visitedEntries) + " entries checked" + kDot +
           grouped(coverage.unreadableCount) + " traversal/stat failures" + kDot +
           grouped(coverage.skippedLinks) + " links skipped";
}

}  // namespace zizarer::AISessionTexts
