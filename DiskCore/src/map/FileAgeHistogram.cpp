// SPDX-License-Identifier: MIT
#include "diskcore/map/FileAgeHistogram.h"

#include <bit>
#include <cmath>

#include "diskcore/foundation/Error.h"

namespace diskcore {

namespace {

// Sorts the files at or below one node of a scan into calendar intervals by modification date,
// adding up bytes and counts per interval, and finds the ages that cover 50, 90 and 95 percent of
// the dated bytes. The buckets are built first, then the focused subtree and the left-out nodes
// are marked, and one pass over the nodes fills the buckets and gathers the ages for the
// percentile selection. Bucket ids double as positions in the bucket vector, so the order of
// building them matters. Failures are thrown as EngineError.
constexpr int kIntervals = 24;
constexpr const char* kDomain = "FileAgeHistogram";

// The scanner's marker for a missing time: 0001-01-01 00:00:00 UTC.
bool isDistantPast(Date date) { return date.secondsSinceReferenceDate <= -63113904000.0; }

// The builtin stores the wrapped value in `sum` even when it reports overflow, so the totals are
// unusable after the throw and must be dropped with it.
void add(int64_t& sum, int64_t value) {
    if (__builtin_add_overflow(sum, value, &sum)) {
        throw EngineError(kDomain, FileAgeHistogram::byteOverflow, "The byte total of the age histogram overflows.");
    }
}

// `ageBits` is the bit pattern of a finite, non-negative age in seconds. Such doubles sort in the
// same order as their bits read as unsigned integers, which is what lets select work on bytes.
struct DatedFile {
    uint64_t ageBits;
    int64_t weight;
};

std::vector<FileAgeBucket> intervals(FileAgeGranularity granularity, Date now, const AgeCalendar& calendar) {
    auto fail = [] {
        return EngineError(kDomain, FileAgeHistogram::invalidCalendar, "The calendar cannot form the intervals.");
    };
    auto yearMonth = calendar.yearMonth(now.unixSeconds());
    if (!yearMonth) {
        throw fail();
    }
    const auto [year, month] = *yearMonth;
    const int step = monthStep(granularity);
    // Months into the year at which the current interval starts. For quarterly and month 8 this is
    // (7 / 3) * 3 = 6, so interval 0 starts in month 7, interval 1 in month 4 and interval 3 in
    // month -2.
    const int offset = granularity == FileAgeGranularity::yearly ? 0 : ((month - 1) / step) * step;
    std::vector<FileAgeBucket> buckets;
    buckets.reserve(27);
    for (int w = 0; w < kIntervals; ++w) {
        // The month number runs below 1 for earlier years and above 12 for the end of a year's
        // last interval, so the calendar has to carry it into the neighbouring year.
        auto start = calendar.monthStart(year, 1 + offset - w * step);
        // This is the same month number as the start of interval w - 1, which keeps the intervals
        // free of gaps and overlaps.
        auto end = calendar.monthStart(year, 1 + offset - (w - 1) * step);
        if (!start || !end) {
            throw fail();
        }
        FileAgeBucket bucket;
        bucket.id = w;
        bucket.start = Date::fromUnix(*start);
        bucket.end = Date::fromUnix(*end);
        buckets.push_back(bucket);
    }
    // These three land at positions 24, 25 and 26. Their ids are used as indexes by calculate, so
    // the constants and this order must agree.
    for (int id : {FileAgeBucket::kEarlier, FileAgeBucket::kUnknown, FileAgeBucket::kFuture}) {
        FileAgeBucket bucket;
        bucket.id = id;
        buckets.push_back(bucket);
    }
    return buckets;
}

int bucketFor(Date date, Date now, const std::vector<FileAgeBucket>& buckets, bool& usable) {
    usable = false;
    const double d = date.secondsSinceReferenceDate;
    // NaN fails the comparison in isDistantPast, hence the separate finiteness test, which has to
    // come before the date is compared with `now`.
    if (isDistantPast(date) || !std::isfinite(d)) {
        return FileAgeBucket::kUnknown;
    }
    if (date > now) {
        return FileAgeBucket::kFuture;
    }
    // Two finite times can still lie so far apart that their difference overflows to infinity, and
    // such an age could not be ranked.
    if (!std::isfinite(now.secondsSince(date))) {
        return FileAgeBucket::kUnknown;
    }
    // Set for dates older than the last interval too: they have a valid age and count towards the
    // percentiles.
    usable = true;
    // Intervals are contiguous and newest first: the first whose start is at
    // or before the date holds it, unless the date lies past its end.
    int low = 0, high = kIntervals;
    while (low < high) {
        const int mid = (low + high) / 2;
        if (*buckets[static_cast<size_t>(mid)].start <= date) {
            high = mid;
        } else {
            low = mid + 1;
        }
    }
    if (low < kIntervals && date < *buckets[static_cast<size_t>(low)].end) {
        return low;
    }
    return FileAgeBucket::kEarlier;
}

// Marks the nodes `isTop` accepts and every node below one of them. A node
// whose parent comes before it inherits the parent's mark; any other node
// climbs its parents (bounded by the node count) the way a lone lookup
// would.
template <typename IsTop>
std::vector<uint8_t> markBelow(const ScanResult& scan, const IsTop& isTop, const CancellationCheck& check) {
    const auto n = static_cast<int64_t>(scan.nodes.size());
    std::vector<uint8_t> marked(static_cast<size_t>(n), 0);
    for (int64_t i = 0; i < n; ++i) {
        if (check) {
            check();
        }
        if (isTop(i)) {
            marked[static_cast<size_t>(i)] = 1;
            continue;
        }
        const int64_t parent = scan.nodes[static_cast<size_t>(i)].parentId;
        // The mark can be copied because a lower index is already final. A parent at or after `i`
        // still holds 0 whatever its real state, so that case has to climb.
        if (parent >= 0 && parent < i) {
            marked[static_cast<size_t>(i)] = marked[static_cast<size_t>(parent)];
            continue;
        }
        int64_t current = i;
        // The step limit ends the climb when parent links form a loop; an out-of-range parent ends
        // it earlier, leaving the node unmarked.
        for (int64_t steps = 0; steps < n; ++steps) {
            if (check) {
                check();
            }
            const int64_t up = scan.nodes[static_cast<size_t>(current)].parentId;
            if (up < 0 || up >= n) {
                break;
            }
            if (isTop(up)) {
                marked[static_cast<size_t>(i)] = 1;
                break;
            }
            current = up;
        }
    }
    return marked;
}

// Marks the nodes at or below `focus`.
std::vector<uint8_t> markSubtree(const ScanResult& scan, int64_t focus, const CancellationCheck& check) {
    return markBelow(scan, [focus](int64_t id) { return id == focus; }, check);
}

// Rounds dated * p / 100 up without forming the full product, which could overflow. For dated =
// 250 and p = 95 it gives 2 * 95 + (50 * 95 + 99) / 100 = 190 + 48 = 238, the ceiling of 237.5.
int64_t target(int64_t dated, int64_t p) { return (dated / 100) * p + ((dated % 100) * p + 99) / 100; }

// Finds the three weighted percentiles without sorting, fixing one byte of each answer per pass,
// from the highest byte down. The weights must be positive and sum to `dated`, which must be at
// least 1. With a younger file of weight 6 and an older one of weight 4, the targets are 5, 9 and
// 10, so the first result is the younger age and the other two the older.
FileAgePercentiles select(const std::vector<DatedFile>& files, int64_t dated, const CancellationCheck& check) {
    constexpr std::array<int64_t, 3> shares{50, 90, 95};
    std::array<uint64_t, 3> prefix{};
    std::array<uint64_t, 3> remaining{};
    for (size_t j = 0; j < 3; ++j) {
        remaining[j] = static_cast<uint64_t>(target(dated, shares[j]));
    }
    std::array<std::array<uint64_t, 256>, 3> bins{};
    for (int k = 0; k < 8; ++k) {
        const int shift = 56 - 8 * k;
        // Keeps the k bytes already decided. The first pass needs its own case because shifting a
        // 64-bit value by 64 is undefined.
        const uint64_t mask = k == 0 ? 0 : ~uint64_t{0} << (64 - 8 * k);
        for (auto& table : bins) {
            table.fill(0);
        }
        size_t seen = 0;
        for (const DatedFile& file : files) {
            if (check && (seen++ & 1023) == 0) {
                check();
            }
            const uint64_t masked = file.ageBits & mask;
            const size_t bin = (file.ageBits >> shift) & 0xff;
            for (size_t j = 0; j < 3; ++j) {
                // A file counts for a share only while its higher bytes match the answer found so
                // far; the shares may part ways at any byte.
                if (masked == prefix[j]) {
                    bins[j][bin] += static_cast<uint64_t>(file.weight);
                }
            }
        }
        for (size_t j = 0; j < 3; ++j) {
            for (size_t bin = 0; bin < 256; ++bin) {
                // Skipped bins hold younger ages, so their weight is taken off the target.
                // `remaining` stays at least 1, so an empty bin is never chosen, and the matching
                // files always weigh enough to reach it.
                if (bins[j][bin] < remaining[j]) {
                    remaining[j] -= bins[j][bin];
                    continue;
                }
                prefix[j] |= static_cast<uint64_t>(bin) << shift;
                break;
            }
        }
    }
    return {std::bit_cast<double>(prefix[0]), std::bit_cast<double>(prefix[1]), std::bit_cast<double>(prefix[2])};
}

}  // namespace

std::string_view rawValue(FileAgeGranularity granularity) {
    switch (granularity) {
    case FileAgeGranularity::monthly: return "Monthly";
    case FileAgeGranularity::quarterly: return "Quarterly";
    case FileAgeGranularity::yearly: return "Yearly";
    }
    return "Monthly";
}

// The match is exact, including case: "monthly" yields no value.
std::optional<FileAgeGranularity> fileAgeGranularityFromRaw(std::string_view raw) {
    for (auto g : allFileAgeGranularities) {
        if (rawValue(g) == raw) {
            return g;
        }
    }
    return std::nullopt;
}

// intervals divides by this result, so it must never be zero.
int monthStep(FileAgeGranularity granularity) {
    switch (granularity) {
    case FileAgeGranularity::monthly: return 1;
    case FileAgeGranularity::quarterly: return 3;
    case FileAgeGranularity::yearly: return 12;
    }
    return 1;
}

namespace {

// Marks the nodes of `leftOut` and everything inside them.
std::vector<uint8_t> markLeftOut(const ScanResult& scan, const std::set<int64_t>& leftOut,
                                 const CancellationCheck& check) {
    return markBelow(scan, [&leftOut](int64_t id) { return leftOut.count(id) != 0; }, check);
}

}  // namespace

FileAgeHistogram FileAgeHistogram::calculate(const ScanResult& scan, int64_t focus, FileAgeGranularity granularity,
                                             bool allocated, const NameFilter& search, Date now,
                                             std::shared_ptr<const AgeCalendar> calendar,
                                             const CancellationCheck& check, const std::set<int64_t>& leftOut) {
    if (check) {
        check();
    }
    const auto n = static_cast<int64_t>(scan.nodes.size());
    // An empty scan is accepted with focus 0 and gives buckets without files.
    if (!((focus >= 0 && focus < n) || (n == 0 && focus == 0))) {
        throw EngineError(kDomain, invalidScope, "The focused folder is not part of the scan.");
    }
    if (!std::isfinite(now.secondsSinceReferenceDate) || !calendar) {
        throw EngineError(kDomain, invalidCalendar, "The reference time is not a finite instant.");
    }
    FileAgeHistogram out;
    out.granularity = granularity;
    out.now = now;
    out.calendar = calendar;
    out.allocated = allocated;
    out.buckets = intervals(granularity, now, *calendar);

    std::vector<uint8_t> member;
    // Focus 0 takes in the whole scan, so no marks are built and the filter below must not index
    // `member` in that case.
    if (focus != 0) {
        member = markSubtree(scan, focus, check);
    }
    std::vector<uint8_t> removed;
    if (!leftOut.empty()) {
        removed = markLeftOut(scan, leftOut, check);
    }
    std::vector<DatedFile> dated;
    dated.reserve(static_cast<size_t>(n));
    for (int64_t i = 0; i < n; ++i) {
        if (check) {
            check();
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(i)];
        if (node.isDirectory || (focus != 0 && !member[static_cast<size_t>(i)]) ||
            (!removed.empty() && removed[static_cast<size_t>(i)])) {
            continue;
        }
        if (search && !search(node.name)) {
            continue;
        }
        // A negative size weighs nothing, but the file is still counted.
        const int64_t weight = std::max<int64_t>(allocated ? node.allocatedBytes : node.logicalBytes, 0);
        bool usable = false;
        auto& bucket = out.buckets[static_cast<size_t>(bucketFor(node.modified, now, out.buckets, usable))];
        add(out.totalBytes, weight);
        add(bucket.bytes, weight);
        bucket.count += 1;
        out.totalFiles += 1;
        // The strict comparison keeps the first of equally large files and leaves `largestID`
        // untouched in a bucket that holds only empty files.
        if (bucket.largestBytes < weight) {
            bucket.largestBytes = weight;
            bucket.largestID = node.id;
        }
        if (usable) {
            add(out.datedBytes, weight);
            if (weight > 0) {
                const double age = std::max(now.secondsSince(node.modified), 0.0);
                const auto bits = std::bit_cast<uint64_t>(age);
                // An exponent of all ones means infinity or NaN, which would break the ordering
                // that select relies on.
                if ((bits & 0x7ff0000000000000ULL) != 0x7ff0000000000000ULL) {
                    dated.push_back({bits, weight});
                }
            }
        }
    }
    // With no dated bytes the targets would be 0 and select would report an age of zero, so the
    // percentiles keep their initial value.
    if (out.datedBytes >= 1) {
        out.percentiles = select(dated, out.datedBytes, check);
    }
    if (check) {
        check();
    }
    return out;
}

}  // namespace diskcore
