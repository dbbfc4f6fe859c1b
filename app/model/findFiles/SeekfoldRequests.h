// SPDX-License-Identifier: MIT
// The two request lines the client sends to quarryd (wire:
// docs/formats/quarryd-wire.md).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "diskcore/scan/ScanResult.h"

namespace zizarer::seekfold {

// Appends `text` as a JSON string: quotes, backslashes and control
// characters escaped, every other byte (also bytes that are not UTF-8) as it
// is, so the line never holds a raw line feed.
void appendString(std::string& out, std::string_view text);

// The node fields as sent: kind 2 for a link (also to a folder), 1 for a
// folder, 0 otherwise; size the logical bytes, 0 when negative; mtime the
// whole seconds since 1970, limited to 0...4294967295.
int kind(const diskcore::DiskNode& node);
uint64_t size(const diskcore::DiskNode& node);
uint32_t mtime(const diskcore::DiskNode& node);

// Encodes the load line of `scan` (every node in id order, the root without
// "parent", then one line feed) and hands it to `sink` in pieces of about
// `chunkBytes`, as they are encoded, so the whole line never exists twice in
// memory. `sink` may throw to stop. Any thread.
void encodeLoad(const diskcore::ScanResult& scan, const std::function<void(std::string_view)>& sink,
                size_t chunkBytes = 256 * 1024);

// The search line, with its line feed.
std::string encodeSearch(std::string_view query, int64_t scope);

}  // namespace zizarer::seekfold
