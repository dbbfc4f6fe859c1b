// SPDX-License-Identifier: MIT
// The file-type table of one focused folder: files and bytes per extension.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diskcore/scan/DiskNode.h"
#include "model/FileKind.h"

namespace zizarer {

// One row: the files of one lower-case extension.
struct FileTypeStat {
    std::string name;  // "." + extension, or "No extension"
    std::string ext;   // lower case, empty for files without one
    FileKind kind = FileKind::other;
    int64_t count = 0;
    int64_t bytes = 0;  // saturating
    std::optional<int64_t> largestID;
    int64_t largestBytes = 0;

    friend bool operator==(const FileTypeStat&, const FileTypeStat&) = default;
};

// A plain value built by one job at a time.
struct FileTypeStats {
    std::unordered_map<std::string, FileTypeStat> byExtension;
    int64_t totalBytes = 0;
    int64_t totalFiles = 0;
    int64_t overflowBytes = 0;
    int64_t overflowFiles = 0;

    // Counts one file of `bytes` (the caller picks allocated or logical
    // size). The extension is the text after the name's last dot, lower-cased
    // (none for a name without a dot or whose only dot leads it). Among files
    // of equal size the first inserted stays the row's largest. Sums saturate.
    void insert(const diskcore::DiskNode& node, int64_t bytes);

    // Orders the rows (bytes descending, then count descending, then name in
    // code-point order of the NFC text), recomputes the overflow totals from
    // the rows past `limit`, and returns the first `limit` rows (a negative
    // limit counts as 0). Calling it again gives the same answer.
    std::vector<FileTypeStat> sort(int64_t limit);

    friend bool operator==(const FileTypeStats&, const FileTypeStats&) = default;
};

// The path extension of a file name, lower-cased: the text after the last
// dot; empty when there is no dot or the only dot is the first character.
std::string lowercasePathExtension(std::string_view name);

}  // namespace zizarer
