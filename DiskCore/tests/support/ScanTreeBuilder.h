// SPDX-License-Identifier: MIT
// Builds scan trees in memory for tests, by relative paths.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/ScanResult.h"

namespace diskcore::test {

// Nodes are appended in creation order (parents before children), missing
// folders on the way are created, and build() sets children and folder totals
// the way the scanner does. Paths are relative to the root ("" is the root).
class ScanTreeBuilder {
public:
    explicit ScanTreeBuilder(std::string rootPath);

    struct File {
        int64_t allocatedBytes = 4096;
        int64_t logicalBytes = 4000;
        Date modified{};
    };

    int64_t dir(std::string_view path);
    int64_t file(std::string_view path, File file);
    int64_t file(std::string_view path, int64_t allocatedBytes = 4096);
    int64_t symlink(std::string_view path);

    // The id of an existing node; throws std::out_of_range for an unknown path.
    int64_t id(std::string_view path) const;

    // The finished scan. Moves the tree out: afterwards only id() may be used.
    ScanResult build();

private:
    int64_t add(std::string_view path, bool isDirectory, bool isSymlink, File file);

    std::string m_rootPath;
    ScanResult m_scan;
    std::map<std::string, int64_t, std::less<>> m_ids;
};

}  // namespace diskcore::test
