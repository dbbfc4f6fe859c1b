// SPDX-License-Identifier: MIT
// Building a ScanResult by hand: imports, synthetic trees, test fixtures.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/scan/ScanResult.h"

namespace diskcore {

// Adds nodes one by one under parents already added, then finishes a tree
// that keeps the scanner's invariants: ids in insertion order, children
// listed in insertion order (as ranges when consecutive), folder sizes summed
// from their children (saturating), folder flags "read" and "complete",
// empty evidence and allocation lists. Not thread-safe; one builder per tree.
class ScanBuilder {
public:
    // The root folder `rootPath`; its node name is the path's last component.
    ScanBuilder(std::string rootPath, Date started = {});

    static constexpr int64_t kRoot = 0;

    // Each returns the new node's id. `parent` must be a folder added before.
    int64_t addDirectory(int64_t parent, std::string_view name, Date modified = {});
    int64_t addFile(int64_t parent, std::string_view name, int64_t logicalBytes,
                    int64_t allocatedBytes, Date modified = {});
    int64_t addSymlink(int64_t parent, std::string_view name, Date modified = {});

    // The node being built, for fields the helpers above do not set.
    DiskNode& node(int64_t id) { return m_scan.nodes[static_cast<size_t>(id)]; }
    ScanResult& scan() { return m_scan; }

    // Links children, sums folders and returns the scan. The builder is
    // empty afterwards.
    ScanResult finish();

private:
    int64_t add(int64_t parent, std::string_view name, bool isDirectory, bool isSymlink,
                Date modified);

    ScanResult m_scan;
};

}  // namespace diskcore
