// SPDX-License-Identifier: MIT
// The identity of one file at the moment it was packed or verified.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "diskcore/foundation/Json.h"

namespace diskcore {

struct ArchivedSource {
    std::string path;
    uint64_t device = 0;
    uint64_t inode = 0;
    int64_t size = 0;
    int64_t modifiedSeconds = 0;
    int64_t modifiedNanoseconds = 0;
    int64_t changedSeconds = 0;
    int64_t changedNanoseconds = 0;

    // The identity of `path` from its status.
    static ArchivedSource of(std::string path, const struct stat& status);

    // A regular file with this device, inode, size and both times (the
    // change time too: a chmod or a new hard link makes another file here).
    bool matches(const struct stat& status) const;

    // Every member required; a missing one or a wrong type or range throws
    // EngineError(JSONDecoder, 1, …).
    static ArchivedSource fromJson(const json::Json& object);
    json::Json toJson() const;

    friend bool operator==(const ArchivedSource&, const ArchivedSource&) = default;
};

}  // namespace diskcore
