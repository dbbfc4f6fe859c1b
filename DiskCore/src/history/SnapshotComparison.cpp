// SPDX-License-Identifier: MIT
#include "diskcore/history/SnapshotComparison.h"

#include <map>

#include "diskcore/foundation/Saturating.h"
#include "diskcore/scan/NameOrder.h"
#include "history/UnicodeText.h"

namespace diskcore {
namespace {

// (NFC form, name) -> allocated bytes: names are bytes, so two spellings of
// one text (NFC and NFD) are two folders, listed in the order of their NFC
// form and then of their bytes.
using TopLevel = std::map<std::pair<std::string, std::string>, int64_t>;

TopLevel topLevelValues(const ScanResult& scan) {
    int64_t root = 0;
    for (const DiskNode& node : scan.nodes) {
        if (!node.hasParent()) {
            root = node.id;
            break;
        }
    }
    TopLevel values;
    for (const DiskNode& node : scan.nodes) {
        if (node.hasParent() && node.parentId == root) {
            auto [it, inserted] =
                values.try_emplace(std::make_pair(nameorder::key(node.name), std::string(node.name)), 0);
            saturatingAddInPlace(it->second, node.allocatedBytes);
        }
    }
    return values;
}

}  // namespace

std::vector<SnapshotDelta> SnapshotComparison::compare(const ScanResult& before,
                                                       const ScanResult& after) {
    TopLevel earlier = topLevelValues(before);
    TopLevel later = topLevelValues(after);
    std::vector<SnapshotDelta> deltas;
    auto a = earlier.begin();
    auto b = later.begin();
    while (a != earlier.end() || b != later.end()) {
        bool takeA = b == later.end() || (a != earlier.end() && a->first <= b->first);
        bool takeB = a == earlier.end() || (b != later.end() && b->first <= a->first);
        const std::string& name = takeB ? b->first.second : a->first.second;
        int64_t was = takeA ? a->second : 0;
        int64_t now = takeB ? b->second : 0;
        if (was != now) {
            deltas.push_back(SnapshotDelta{name, name, was, now});
        }
        if (takeA)
            ++a;
        if (takeB)
            ++b;
    }
    return deltas;
}

}  // namespace diskcore
