// SPDX-License-Identifier: MIT
// The file-age histogram: the bytes below a folder spread over 24 calendar
// intervals that end with the current one, plus the files older than those,
// of unknown date and of future date, with byte-weighted age percentiles.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <vector>

#include "diskcore/analysis/CancellationCheck.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/map/AgeCalendar.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore {

enum class FileAgeGranularity { monthly, quarterly, yearly };

inline constexpr std::array<FileAgeGranularity, 3> allFileAgeGranularities{
    FileAgeGranularity::monthly, FileAgeGranularity::quarterly, FileAgeGranularity::yearly};

// "Monthly", "Quarterly", "Yearly".
std::string_view rawValue(FileAgeGranularity granularity);
std::optional<FileAgeGranularity> fileAgeGranularityFromRaw(std::string_view raw);
// Calendar months per interval: 1, 3, 12.
int monthStep(FileAgeGranularity granularity);

struct FileAgeBucket {
    static constexpr int kEarlier = 24;  // dated before interval 23
    static constexpr int kUnknown = 25;  // no usable modification date
    static constexpr int kFuture = 26;   // modified after now

    int id = 0;                  // 0...23 newest first, then 24, 25, 26
    std::optional<Date> start;   // intervals only
    std::optional<Date> end;     // exclusive; intervals only
    int64_t bytes = 0;
    int64_t count = 0;
    std::optional<int64_t> largestID;
    int64_t largestBytes = -1;

    friend bool operator==(const FileAgeBucket&, const FileAgeBucket&) = default;
};

// Ages in seconds: the share of the dated bytes modified within that age.
struct FileAgePercentiles {
    double p50 = 0;
    double p90 = 0;
    double p95 = 0;
    friend bool operator==(const FileAgePercentiles&, const FileAgePercentiles&) = default;
};

struct FileAgeHistogram {
    // The EngineError codes of domain "FileAgeHistogram".
    enum CalculationError { invalidScope = 1, invalidCalendar = 2, byteOverflow = 3 };

    // A name test for the search filter: true keeps the file. An empty
    // function keeps every file.
    using NameFilter = std::function<bool(std::string_view)>;

    FileAgeGranularity granularity = FileAgeGranularity::monthly;
    Date now;
    std::shared_ptr<const AgeCalendar> calendar;
    bool allocated = true;
    std::vector<FileAgeBucket> buckets;  // always 27
    int64_t totalBytes = 0;
    int64_t totalFiles = 0;
    int64_t datedBytes = 0;
    std::optional<FileAgePercentiles> percentiles;  // none when datedBytes < 1

    // Counts the files (every node that is not a directory, links included)
    // below `focus` (every file for focus 0; the file itself when the focus
    // is a file) whose names pass `search`, weighted by allocated or logical
    // bytes (negative as 0). Throws EngineError("FileAgeHistogram",
    // invalidScope) for a focus outside the scan (focus 0 of an empty scan is
    // accepted), invalidCalendar for a non-finite `now` or a boundary the
    // calendar cannot form, byteOverflow when a sum leaves int64; and what
    // `check` throws (called per node, per climbing step, and every 1,024
    // files of a percentile pass). One pass marks the focused subtree
    // (parents precede children in a scan; others are climbed), then the
    // percentiles are selected by an 8-pass radix selection over the dated
    // files' ages. Files that are nodes of `leftOut` or lie inside one (what
    // a cleanup removed since the scan) count nowhere. Pure; any thread.
    static FileAgeHistogram calculate(const ScanResult& scan, int64_t focus, FileAgeGranularity granularity,
                                      bool allocated, const NameFilter& search, Date now,
                                      std::shared_ptr<const AgeCalendar> calendar, const CancellationCheck& check,
                                      const std::set<int64_t>& leftOut = {});

    // Equal when every field is equal and both used the same calendar object.
    friend bool operator==(const FileAgeHistogram&, const FileAgeHistogram&) = default;
};

}  // namespace diskcore
