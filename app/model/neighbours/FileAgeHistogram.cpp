// SPDX-License-Identifier: MIT
#include "model/neighbours/FileAgeHistogram.h"

#include <map>

#include "diskcore/foundation/Saturating.h"
#include "model/NameMatch.h"

namespace zizarer {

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
    const double unit = granularity == FileAgeGranularity::monthly     ? 30.436875 * 86400
                        : granularity == FileAgeGranularity::quarterly ? 91.310625 * 86400
                                                                       : 365.2425 * 86400;
    FileAgeHistogram out;
    out.granularity = granularity;
    out.now = now;
    out.allocated = allocated;
    NameMatch match(search);
    std::map<int64_t, Bucket> buckets;
    std::vector<int64_t> stack{focus};
    size_t visited = 0;
    while (!stack.empty()) {
        if (check && ++visited % 256 == 0) {
            check();
        }
        int64_t id = stack.back();
        stack.pop_back();
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        if (node.isDirectory) {
            for (int64_t child : scan.children(node)) {
                stack.push_back(child);
            }
            continue;
        }
        if (!match.matches(node.name)) {
            continue;
        }
        int64_t size = allocated ? node.allocatedBytes : node.logicalBytes;
        diskcore::saturatingAddInPlace(out.totalBytes, size);
        out.totalFiles += 1;
        if (node.modified.secondsSinceReferenceDate == 0) {
            continue;
        }
        diskcore::saturatingAddInPlace(out.datedBytes, size);
        double age = now.secondsSince(node.modified) / unit;
        auto& bucket = buckets[age < 0 ? 0 : static_cast<int64_t>(age)];
        diskcore::saturatingAddInPlace(bucket.bytes, size);
        bucket.files += 1;
    }
    for (auto& [age, bucket] : buckets) {
        bucket.age = age;
        out.buckets.push_back(bucket);
    }
    return out;
}

}  // namespace zizarer
