// SPDX-License-Identifier: MIT
#include "model/neighbours/FileAgeHistogram.h"

#include <map>

#include "diskcore/foundation/Saturating.h"
#include "model/NameMatch.h"
#include "model/SubtreeWalk.h"

namespace zizarer {

// Sorts the files below a folder into age buckets and sums their bytes and counts. One walk feeds
// both the overall totals and a map keyed by whole age units, which is then copied into the
// result. The name filter applies before any total, so files that do not match appear nowhere in
// the result.
FileAgeHistogram FileAgeHistogram::calculate(const diskcore::ScanResult& scan, int64_t focus,
                                             FileAgeGranularity granularity, bool allocated,
                                             const std::string& search, diskcore::Date now,
                                             const CancellationCheck& check) {
    if (check) {
        check();
    }
    if (focus < 0 || focus >= static_cast<int64_t>(scan.nodes.size())) {
        throw diskcore::EngineError("FileAgeHistogram", 1, "The focused folder is not part of the scan.");
    }
    // Average Gregorian lengths in seconds: 365.2425 days a year, divided by 12 or 4. A file 45
    // days old is 45 / 30.436875 = 1.48 months old and lands in monthly bucket 1.
    const double unit = granularity == FileAgeGranularity::monthly     ? 30.436875 * 86400
                        : granularity == FileAgeGranularity::quarterly ? 91.310625 * 86400
                                                                       : 365.2425 * 86400;
    FileAgeHistogram out;
    out.granularity = granularity;
    out.now = now;
    out.allocated = allocated;
    NameMatch match(search);
    std::map<int64_t, Bucket> buckets;
    walkFiles(
        scan, focus,
        [&check](size_t taken) {
            if (check && taken % 256 == 0) {
                check();
            }
            return false;
        },
        [&](const diskcore::DiskNode& node) {
            if (!match.matches(node.name)) {
                return;
            }
            int64_t size = allocated ? node.allocatedBytes : node.logicalBytes;
            diskcore::saturatingAddInPlace(out.totalBytes, size);
            out.totalFiles += 1;
            // A zero time counts as undated. Such a file stays in the totals but gets no bucket,
            // so totalBytes can exceed datedBytes.
            if (node.modified.secondsSinceReferenceDate == 0) {
                return;
            }
            diskcore::saturatingAddInPlace(out.datedBytes, size);
            double age = now.secondsSince(node.modified) / unit;
            // Files dated after now go to bucket 0 instead of a negative age.
            auto& bucket = buckets[age < 0 ? 0 : static_cast<int64_t>(age)];
            diskcore::saturatingAddInPlace(bucket.bytes, size);
            bucket.files += 1;
        });
    // The map iterates by ascending key, which gives the buckets their promised order. Ages
    // without files get no bucket.
    for (auto& [age, bucket] : buckets) {
        bucket.age = age;
        out.buckets.push_back(bucket);
    }
    return out;
}

}  // namespace zizarer
