// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/PressureProbe.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <tuple>
#include <utility>

#include "diskcore/volumes/MountInfo.h"
#include "monitoring/BlockCounters.h"
#include "support/DecimalNumber.h"
#include "support/PseudoFile.h"
#include "support/Whitespace.h"

namespace diskcore {

namespace {

// Gathers memory, swap, boot time and block I/O figures from text files under the proc and sys
// roots. collect(roots) calls swapUsage, memoryFigures, bootTime and blockIOStats in turn; each
// reads its own files and hands the text to a parser or summing step that works on its arguments
// alone. A source that gives no reading yields nothing, and the remaining ones are still gathered.
// No state is kept between calls, so two figures from the same file may stem from two separate
// reads.
constexpr std::size_t kProcFileLimit = 1u << 20;

// Runs of blanks yield no empty fields: "a  b " gives two. The views point into the text behind
// `line`, which must outlive them.
std::vector<std::string_view> fields(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t') {
            ++i;
        }
        if (i > start) {
            out.push_back(line.substr(start, i - start));
        }
    }
    return out;
}

// Visits empty lines too, but a final line feed opens no extra line: "a\nb\n" gives two visits.
// The visitor cannot stop the walk, so callers that want the first match must remember that they
// have one.
template <typename Visit>
void forEachLine(std::string_view text, Visit visit) {
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        visit(line);
        if (end == std::string_view::npos) {
            break;
        }
        text.remove_prefix(end + 1);
    }
}

std::optional<uint64_t> number(std::string_view text) {
    return decimalNumber<uint64_t>(text);
}

// Every area but zram lies on dm-crypt (true when there is no such area:
// nothing is swapped to a disk in the clear).
bool areasEncrypted(const std::vector<SwapArea>& areas, const LinuxVolumeSource& devices) {
    for (const SwapArea& area : areas) {
        std::optional<std::string> name;
        if (area.type == "file") {
            struct stat st {};
            // A swap file has no device of its own; the device number of the file system holding
            // it tells which disk receives the pages.
            if (::stat(area.path.c_str(), &st) == 0) {
                name = devices.blockDeviceName("", st.st_dev);
            }
        } else {
            name = devices.blockDeviceName(area.path, 0);
        }
        // zram keeps its pages compressed in memory, so such an area needs no dm-crypt beneath it.
        if (name && name->rfind("zram", 0) == 0) {
            continue;
        }
        // An area whose device cannot be named counts as unencrypted, and one such area decides
        // the answer for all of them.
        if (!name || !devices.isOnDmCrypt(*name)) {
            return false;
        }
    }
    return true;
}

// Whole percent, rounded down: 8 GiB in total with 3 GiB available gives 3145728 * 100 / 8388608 =
// 37. The lower bound of 1 avoids a division by zero for totals under 1 KiB, and the cap holds the
// result at 100 should `available` exceed `total`.
int headroomPercent(uint64_t total, uint64_t available) {
    // In kibibytes both fit 100× in 64 bits; the ratio stays the same.
    const uint64_t percent = (available / 1024) * 100 / std::max<uint64_t>(total / 1024, 1);
    return static_cast<int>(std::min<uint64_t>(percent, 100));
}

}  // namespace

PressureInfo PressureProbe::collect() {
    return collect(Roots{});
}

PressureInfo PressureProbe::collect(const Roots& roots) {
    PressureInfo info;
    if (std::optional<SwapUsage> swap = swapUsage(roots)) {
        info.swapTotalBytes = swap->total;
        info.swapUsedBytes = swap->used;
        info.swapFreeBytes = swap->avail;
        info.swapEncrypted = swap->encrypted != 0;
    }
    if (const auto memory = memoryFigures(roots)) {
        info.memoryTotalBytes = memory->first;
        info.memoryAvailableBytes = memory->second;
        info.memoryHeadroomPercent = headroomPercent(memory->first, memory->second);
    }
    info.bootTime = bootTime(roots);
    if (std::optional<BlockIOTotals> io = blockIOStats(roots)) {
        info.ioReadBytesSinceBoot = io->read;
        info.ioWriteBytesSinceBoot = io->written;
    }
    info.localSnapshotNames = localSnapshots("/");
    return info;
}

std::optional<Date> PressureProbe::bootTime() {
    return bootTime(Roots{});
}

std::optional<Date> PressureProbe::bootTime(const Roots& roots) {
    std::optional<std::string> text = readPseudoFile(roots.proc + "/stat", kProcFileLimit);
    return text ? parseBootTime(*text) : std::nullopt;
}

// Needs both meminfo and swaps: without the list of areas the encryption flag would have no basis,
// so the whole reading is dropped.
std::optional<SwapUsage> PressureProbe::swapUsage(const Roots& roots) {
    std::optional<std::string> meminfo = readPseudoFile(roots.proc + "/meminfo", kProcFileLimit);
    std::optional<std::string> swaps = readPseudoFile(roots.proc + "/swaps", kProcFileLimit);
    if (!meminfo || !swaps) {
        return std::nullopt;
    }
    std::optional<uint64_t> total = meminfoBytes(*meminfo, "SwapTotal");
    std::optional<uint64_t> free = meminfoBytes(*meminfo, "SwapFree");
    if (!total || !free) {
        return std::nullopt;
    }
    SwapUsage usage;
    usage.total = *total;
    usage.avail = *free;
    // Unsigned subtraction would wrap to a huge figure if free exceeded total, so that case counts
    // as nothing used.
    usage.used = *total > *free ? *total - *free : 0;
    usage.encrypted = areasEncrypted(parseSwapAreas(*swaps), LinuxVolumeSource(roots)) ? 1 : 0;
    return usage;
}

// Total and available bytes, in that order. A zero total is no reading, and available is capped at
// the total, so callers may subtract or divide the pair without further checks.
std::optional<std::pair<uint64_t, uint64_t>> PressureProbe::memoryFigures(const Roots& roots) {
    std::optional<std::string> meminfo = readPseudoFile(roots.proc + "/meminfo", kProcFileLimit);
    if (!meminfo) {
        return std::nullopt;
    }
    std::optional<uint64_t> total = meminfoBytes(*meminfo, "MemTotal");
    std::optional<uint64_t> available = meminfoBytes(*meminfo, "MemAvailable");
    if (!total || !available || *total == 0) {
        return std::nullopt;
    }
    return std::pair{*total, std::min(*available, *total)};
}

std::optional<int> PressureProbe::memoryHeadroomPercent(const Roots& roots) {
    const auto memory = memoryFigures(roots);
    return memory ? std::optional<int>(headroomPercent(memory->first, memory->second)) : std::nullopt;
}

// Read and written counters stay optional for each disk, so that sumDrivers can tell a missing
// counter from a real zero.
std::optional<BlockIOTotals> PressureProbe::blockIOStats(const Roots& roots) {
    std::vector<DriverByteCounters> drivers;
    for (const std::string& name : driverNames(roots)) {
        DriverByteCounters counters;
        std::tie(counters.read, counters.written) = blockcounters::statBytes(roots.sys + "/block/" + name + "/stat");
        drivers.push_back(counters);
    }
    return sumDrivers(drivers);
}

// There is no listing here whatever the path. Nothing, rather than an empty list, tells "not
// known" from "no snapshots".
std::optional<std::vector<std::string>> PressureProbe::localSnapshots(std::string_view) {
    return std::nullopt;
}

std::vector<std::string> PressureProbe::driverNames(const Roots& roots) {
    return blockcounters::physicalDiskNames(roots.sys);
}

// Takes the first usable "btime" line, which holds seconds since the Unix epoch; a line with more
// or fewer than two fields is passed over.
std::optional<Date> PressureProbe::parseBootTime(std::string_view procStat) {
    std::optional<Date> boot;
    forEachLine(procStat, [&](std::string_view line) {
        std::vector<std::string_view> values = fields(line);
        if (!boot && values.size() == 2 && values[0] == "btime") {
            // No computer booted in 1970: a zero is no reading.
            if (std::optional<uint64_t> seconds = number(values[1]); seconds && *seconds > 0) {
                boot = Date::fromUnix(static_cast<double>(*seconds));
            }
        }
    });
    return boot;
}

// The text before the colon must equal `key` in full, so a key never matches a longer name that
// begins with it. "MemTotal: 16384 kB" gives 16384 * 1024 = 16777216. A line whose number cannot
// be used does not end the search.
std::optional<uint64_t> PressureProbe::meminfoBytes(std::string_view meminfo,
                                                    std::string_view key) {
    std::optional<uint64_t> bytes;
    forEachLine(meminfo, [&](std::string_view line) {
        std::size_t colon = line.find(':');
        if (bytes || colon == std::string_view::npos || line.substr(0, colon) != key) {
            return;
        }
        std::vector<std::string_view> values = fields(line.substr(colon + 1));
        if (values.empty()) {
            return;
        }
        std::optional<uint64_t> value = number(values[0]);
        const uint64_t unit = values.size() > 1 && values[1] == "kB" ? 1024 : 1;
        // Dividing the limit tests for overflow before the multiplication could wrap; a value too
        // large leaves the figure absent.
        if (value && *value <= UINT64_MAX / unit) {
            bytes = *value * unit;
        }
    });
    return bytes;
}

std::vector<SwapArea> PressureProbe::parseSwapAreas(std::string_view procSwaps) {
    std::vector<SwapArea> areas;
    bool heading = true;
    forEachLine(procSwaps, [&](std::string_view line) {
        // The exchange returns the old flag and clears it, so just the first line, the column
        // headings, is skipped.
        if (std::exchange(heading, false)) {
            return;
        }
        std::vector<std::string_view> values = fields(line);
        if (values.size() >= 2) {
            // Splitting comes before unescaping: the kernel writes a space in a path as \040, and
            // decoding it first would break the path into two fields.
            areas.push_back({MountInfo::unescape(values[0]), std::string(values[1])});
        }
    });
    return areas;
}

// One known counter is enough for a result, even if it is zero; only when no disk has either
// counter is there nothing. A disk that lacks one direction still adds the other.
std::optional<BlockIOTotals> PressureProbe::sumDrivers(
    const std::vector<DriverByteCounters>& drivers) {
    BlockIOTotals totals;
    bool found = false;
    for (const DriverByteCounters& driver : drivers) {
        if (driver.read) {
            totals.read += *driver.read;
            found = true;
        }
        if (driver.written) {
            totals.written += *driver.written;
            found = true;
        }
    }
    return found ? std::optional(totals) : std::nullopt;
}

std::vector<std::string> PressureProbe::parseSnapshotListing(std::string_view output) {
    std::vector<std::string> names;
    forEachLine(output, [&](std::string_view line) {
        line = trimmedBlanks(line);
        if (line.empty()) {
            return;
        }
        // Nine characters are the length of "snapshots", so a heading such as "Snapshots for disk
        // /:" is recognised in any letter case and left out. A shorter line is compared whole.
        std::string lower(line.substr(0, 9));
        // The lambda takes unsigned char because std::tolower is undefined for negative values,
        // which bytes outside ASCII can be as plain char.
        std::transform(lower.begin(), lower.end(), lower.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        if (lower != "snapshots") {
            names.emplace_back(line);
        }
    });
    return names;
}

}  // namespace diskcore
