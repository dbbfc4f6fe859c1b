// SPDX-License-Identifier: MIT
// The one byte formatter, and the process's own read and memory counters.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace diskcore {

// Every size the application shows goes through here, so the owner's choice
// between binary units and the decimal file style applies everywhere.
namespace DiskFormat {

// Formats `value` by the setting `binaryStorageUnits` of the standard
// defaults store (read on every call; absent means off). Any thread.
std::string bytes(int64_t value);

// With binary units: 1024-based "B" … "EiB", the unit chosen before
// rounding, 0 fraction digits for "B" and 1 otherwise (ties to even), the
// locale's separators, and "−" (U+2212) before negative values. Without: the
// decimal file style ("Zero KB", "1 byte", "512 bytes", "2 KB", "1.5 MB",
// "1.23 GB"). `locale` is an ICU locale name ("" for the process default).
std::string bytes(int64_t value, bool binaryUnits, const char* locale = "");

}  // namespace DiskFormat

// The process's own counters from /proc; absent when a reading fails.
namespace ProcessMemory {

// Bytes the process has read from storage since it started
// (/proc/self/io "read_bytes").
std::optional<uint64_t> diskReadBytes();
// Current resident memory (/proc/self/statm × page size).
std::optional<uint64_t> residentBytes();
// Largest resident memory so far (getrusage; ru_maxrss is KiB on Linux).
std::optional<uint64_t> peakResidentBytes();
// Gives memory the allocator holds free (for instance what finished threads
// left in their arenas) back to the system. Does nothing where the C
// library cannot.
void returnFreedMemory();

}  // namespace ProcessMemory

namespace DiskReadMetric {

// end − start; absent when either is absent or end < start.
std::optional<uint64_t> bytesRead(std::optional<uint64_t> start, std::optional<uint64_t> end);
// Decimal megabytes per second; absent for an absent count or an elapsed
// time that is not a finite number above zero.
std::optional<double> megabytesPerSecond(std::optional<uint64_t> bytesRead, double elapsed);

}  // namespace DiskReadMetric

}  // namespace diskcore
