// SPDX-License-Identifier: MIT
#include "diskcore/trash/TrashInfoRecord.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <utility>

#include "diskcore/foundation/Hex.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/StoredFile.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/io/FileLayer.h"

namespace diskcore {

namespace {

// "YYYY-MM-DDThh:mm:ss", local time, every field in range.
std::optional<Date> parseDeletionDate(std::string_view text, LocalTimes& times) {
    // With exactly 19 characters assured, each fixed offset below is in bounds; a trailing zone
    // such as "Z" makes the text too long and is refused.
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' ||
        text[13] != ':' || text[16] != ':') {
        return std::nullopt;
    }
    // Gives -1 at the first character that is not a digit, so signs and spaces fail. At most four
    // digits are read, which cannot overflow an int.
    auto number = [&](size_t at, size_t length) -> int {
        int value = 0;
        for (size_t i = at; i < at + length; ++i) {
            if (text[i] < '0' || text[i] > '9') {
                return -1;
            }
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // Each pair is an offset and a length. This must come before the fields are filled: the range
    // check below does not cover the year, so a bad year would pass it.
    for (auto [at, length] : {std::pair<size_t, size_t>{0, 4}, {5, 2}, {8, 2}, {11, 2}, {14, 2},
                              {17, 2}}) {
        if (number(at, length) < 0) {
            return std::nullopt;
        }
    }
    struct tm fields {};
    fields.tm_year = number(0, 4) - 1900;
    fields.tm_mon = number(5, 2) - 1;
    fields.tm_mday = number(8, 2);
    fields.tm_hour = number(11, 2);
    fields.tm_min = number(14, 2);
    fields.tm_sec = number(17, 2);
    fields.tm_isdst = -1;
    // Second 60 admits a leap second. Days up to 31 pass for every month here; the comparison
    // after the conversion catches the shorter months.
    if (fields.tm_mon < 0 || fields.tm_mon > 11 ||
        fields.tm_mday < 1 || fields.tm_mday > 31 || fields.tm_hour < 0 || fields.tm_hour > 23 ||
        fields.tm_min < 0 || fields.tm_min > 59 || fields.tm_sec < 0 || fields.tm_sec > 60) {
        return std::nullopt;
    }
    // Kept apart because the conversion may rewrite the fields: 31 April would come back as day 1,
    // which differs from 31.
    const int day = fields.tm_mday;
    std::optional<int64_t> seconds = times.secondsOf(fields);
    if (!seconds || fields.tm_mday != day) {
        return std::nullopt;  // 31 April and the like roll over
    }
    return Date::fromUnix(static_cast<double>(*seconds));
}

}  // namespace

// Works byte by byte, so "a%20b" gives "a b" and a "+" stays as it is. One malformed escape
// refuses the whole text.
std::optional<std::string> TrashInfoRecord::percentDecoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out.push_back(text[i]);
            continue;
        }
        // Both digits must be there: "%4" has size 2 and fails at i = 0, while "%41" has size 3
        // and passes.
        if (i + 2 >= text.size()) {
            return std::nullopt;
        }
        int high = hexDigitValue(text[i + 1]);
        int low = hexDigitValue(text[i + 2]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        out.push_back(static_cast<char>(high * 16 + low));
        // Steps over the digits, so a decoded "%" is not decoded again: "%2541" gives "%41".
        i += 2;
    }
    return out;
}

std::optional<TrashInfoRecord> TrashInfoRecord::parse(std::string_view text,
                                                      std::string_view topDirectory) {
    LocalTimes times;
    return parse(text, topDirectory, times);
}

std::optional<TrashInfoRecord> TrashInfoRecord::parse(std::string_view text,
                                                      std::string_view topDirectory,
                                                      LocalTimes& times) {
    // Views into the caller's text, which stay valid while `text` itself is shortened line by
    // line.
    std::optional<std::string_view> path;
    std::optional<std::string_view> deletion;
    bool inGroup = false;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // Any other group header ends the group, so its keys are ignored.
        if (!line.empty() && line.front() == '[') {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup) {
            continue;
        }
        // The first key of each kind wins, even when empty: a bare "Path=" followed by "Path=/a"
        // is refused below.
        if (line.substr(0, 5) == "Path=" && !path) {
            path = line.substr(5);
        } else if (line.substr(0, 13) == "DeletionDate=" && !deletion) {
            deletion = line.substr(13);
        }
    }
    if (!path || path->empty()) {
        return std::nullopt;
    }
    // Decoded only after the lines are split, so an escaped newline (%0A) stays part of the path.
    std::optional<std::string> decoded = percentDecoded(*path);
    if (!decoded || decoded->empty() || decoded->find('\0') != std::string::npos) {
        return std::nullopt;
    }
    TrashInfoRecord record;
    record.originalPath = decoded->front() == '/' ? std::move(*decoded)
                                                  : paths::appending(topDirectory, *decoded);
    // A malformed date leaves only the date unset; the record and its path still count.
    if (deletion) {
        record.deletionDate = parseDeletionDate(*deletion, times);
    }
    return record;
}

std::optional<TrashInfoRecord> TrashInfoRecord::read(int infoFd, const std::string& name,
                                                     std::string_view topDirectory) {
    LocalTimes times;
    return read(infoFd, name, topDirectory, times);
}

std::optional<TrashInfoRecord> TrashInfoRecord::read(int infoFd, const std::string& name,
                                                     std::string_view topDirectory,
                                                     LocalTimes& times) {
    // An unreadable file and a malformed record both end as nullopt, so callers cannot tell them
    // apart.
    files::StoredFile file = files::readStoredFile(FileLayer::system(), infoFd, name, kMaxBytes);
    if (!file.ok()) {
        return std::nullopt;  // changed while it was read, too, by its size or time
    }
    return parse(file.bytes, topDirectory, times);
}

}  // namespace diskcore
