// SPDX-License-Identifier: MIT
// The summary record of one saved scan and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "diskcore/foundation/Date.h"
#include "diskcore/history/Uuid.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// One saved scan: its identity (which also names its companion files), when
// it was saved, the scan in its compact form (root and direct children), and
// which companions were written. A plain value; no equality of its own.
struct SavedScanSnapshot {
    Uuid id;
    Date savedAt;
    ScanResult scan;
    std::optional<int64_t> fileIndexVersion;
    std::optional<int64_t> fullTreeVersion;
    std::optional<std::string> archivalWarning;

    SavedScanSnapshot() = default;
    SavedScanSnapshot(Uuid id, Date savedAt, ScanResult scan)
        : id(id), savedAt(savedAt), scan(std::move(scan)) {}

    // The record's JSON object: "id" (upper-case UUID text), "savedAt"
    // (seconds since 2001, exact), "scan" (the ScanResult form), and the
    // three optional keys only when present. Slashes are written as "\/".
    std::string encode() const;

    // Reads a record from its JSON object: a missing or null optional key is
    // absent, unknown keys are ignored, "id" is accepted in either case. A
    // missing required key, a wrong type, or text that is not one JSON object
    // throws EngineError of domain "JSONDecoder", code 1. Checks nothing else.
    static SavedScanSnapshot decode(std::string_view json);
};

}  // namespace diskcore
