// SPDX-License-Identifier: MIT
// Block-device byte counters from sysfs: <sys>/block/*/stat for the disks,
// <sys>/class/block/*/stat for every device of non-zero size.
#include <sys/stat.h>

#include <algorithm>
#include <tuple>

#include "diskcore/monitoring/StorageIOSampling.h"
#include "monitoring/BootTime.h"
#include "monitoring/PseudoFiles.h"

namespace diskcore::StorageDashboardMetrics {

namespace {

constexpr uint64_t kSectorBytes = 512;

// Sectors read (third word) and written (seventh word) of a block `stat`
// file, in bytes; a missing, malformed or overflowing count is absent.
std::pair<std::optional<uint64_t>, std::optional<uint64_t>> statBytes(const std::string& path) {
    const auto text = pseudo::read(path);
    if (!text) {
        return {};
    }
    const auto fields = pseudo::words(*text);
    auto bytes = [&](std::size_t index) -> std::optional<uint64_t> {
        if (index >= fields.size()) {
            return std::nullopt;
        }
        const auto sectors = pseudo::parseUnsigned(fields[index]);
        if (!sectors || *sectors > UINT64_MAX / kSectorBytes) {
            return std::nullopt;
        }
        return *sectors * kSectorBytes;
    };
    return {bytes(2), bytes(6)};
}

std::optional<uint64_t> numberIn(const std::string& path) {
    const auto text = pseudo::read(path);
    return text ? pseudo::parseUnsigned(*text) : std::nullopt;
}

std::vector<std::string> sortedNames(const std::string& folder) {
    auto names = pseudo::list(folder);
    std::sort(names.begin(), names.end());
    return names;
}

bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

IOSample collectIOSample(const IORoots& roots) {
    IOSample sample;
    sample.bootTime = readBootTime(roots.proc);

    const std::string blockFolder = roots.sys + "/block/";
    for (const auto& name : sortedNames(blockFolder)) {
        const std::string disk = blockFolder + name;
        if (!exists(disk + "/device")) {
            continue;  // loop, dm, zram, md: no hardware below
        }
        const auto sequence = numberIn(disk + "/diskseq");
        if (!sequence || *sequence > (UINT64_MAX >> 16)) {
            continue;
        }
        DriverCounter driver;
        driver.registryID = *sequence << 16;
        std::tie(driver.readBytes, driver.writtenBytes) = statBytes(disk + "/stat");
        sample.drivers.push_back(driver);
    }

    const std::string classFolder = roots.sys + "/class/block/";
    for (const auto& name : sortedNames(classFolder)) {
        const std::string device = classFolder + name;
        const auto size = numberIn(device + "/size");
        if (!size || *size == 0) {
            continue;
        }
        // A partition's sequence number is its disk's, one folder up.
        const auto partition = numberIn(device + "/partition");
        const auto sequence = numberIn(device + (partition ? "/../diskseq" : "/diskseq"));
        const uint64_t number = partition.value_or(0);
        if (!sequence || *sequence > (UINT64_MAX >> 16) || number > 0xffff) {
            continue;
        }
        VolumeCounter volume;
        volume.bsdName = name;
        volume.registryID = (*sequence << 16) + number;
        if (volume.registryID == 0) {
            continue;
        }
        std::tie(volume.readBytes, volume.writtenBytes) = statBytes(device + "/stat");
        sample.volumes.push_back(std::move(volume));
    }

    sample.uptime = bootClockSeconds();
    return sample;
}

}  // namespace diskcore::StorageDashboardMetrics
