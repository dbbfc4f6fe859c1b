// SPDX-License-Identifier: MIT
// Scans a test folder and finds its nodes by path.
#pragma once

#include <stdexcept>
#include <string>

#include "diskcore/scan/DiskScanner.h"

namespace diskcore::test {

inline ScanResult scanFolder(const std::string& root) {
    ScanOptions options;
    options.root = root;
    options.backend = ScanBackend::Parallel;
    return DiskScanner::scan(options, CancellationToken());
}

// The id of the node at `path` in `scan`; throws when there is none.
inline int64_t nodeAt(const ScanResult& scan, const std::string& path) {
    for (size_t i = 0; i < scan.nodes.size(); ++i) {
        if (scan.path(static_cast<int64_t>(i)) == path) {
            return static_cast<int64_t>(i);
        }
    }
    throw std::runtime_error("no node at " + path);
}

}  // namespace diskcore::test
