// SPDX-License-Identifier: MIT
// What a .trashinfo file says about one item in a freedesktop Trash.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/Date.h"
#include "diskcore/foundation/LocalTimes.h"

namespace diskcore {

struct TrashInfoRecord {
    // Where the item came from, percent-decoded, absolute (a relative Path is
    // joined to the Trash's top directory). Raw bytes: may not be UTF-8.
    std::string originalPath;
    // When it was moved; absent when DeletionDate is missing or malformed.
    std::optional<Date> deletionDate;

    // The largest .trashinfo read; a bigger file is not a valid record.
    static constexpr size_t kMaxBytes = 64 * 1024;

    // Parses the text of a .trashinfo: the keys of its "[Trash Info]" group
    // (the first occurrence of each counts; lines may end in CR LF). Path must
    // be present, non-empty, correctly percent-encoded and free of NUL after
    // decoding; DeletionDate is "YYYY-MM-DDThh:mm:ss" in local time. Returns
    // nullopt when there is no valid Path. Pure (reads the time zone); any
    // thread.
    static std::optional<TrashInfoRecord> parse(std::string_view text,
                                                std::string_view topDirectory);

    // Reads `name` inside the directory `infoFd` without following links, as
    // a regular file of at most kMaxBytes, and parses it. nullopt when it is
    // missing, not a regular file, too large, unreadable or invalid. Never
    // throws but std::bad_alloc. Any thread.
    static std::optional<TrashInfoRecord> read(int infoFd, const std::string& name,
                                               std::string_view topDirectory);

    // As parse and read above, reading DeletionDate with `times` (the time
    // zone as it was when `times` was made), for many records in a row.
    static std::optional<TrashInfoRecord> parse(std::string_view text,
                                                std::string_view topDirectory, LocalTimes& times);
    static std::optional<TrashInfoRecord> read(int infoFd, const std::string& name,
                                               std::string_view topDirectory, LocalTimes& times);

    // `text` with each %XX replaced by its byte; nullopt for a malformed
    // escape.
    static std::optional<std::string> percentDecoded(std::string_view text);
};

}  // namespace diskcore
