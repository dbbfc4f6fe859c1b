// SPDX-License-Identifier: MIT
// The byte counters of block devices in sysfs, shared by the I/O sampler
// and the memory-pressure probe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace diskcore::blockcounters {

// The disks of <sys>/block with hardware below (a `device` entry: not loop,
// dm, zram or md), sorted by name.
std::vector<std::string> physicalDiskNames(const std::string& sys);

// Bytes read (third word, in 512-byte sectors) and written (seventh word) of
// a block `stat` file; a missing, malformed or overflowing count is absent,
// and both are when the file cannot be read.
std::pair<std::optional<uint64_t>, std::optional<uint64_t>> statBytes(const std::string& path);

}  // namespace diskcore::blockcounters
