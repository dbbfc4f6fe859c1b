// SPDX-License-Identifier: MIT
// Block-device byte counters from sysfs: <sys>/block/*/stat for the disks,
// <sys>/class/block/*/stat for every device of non-zero size.
#include <algorithm>
#include <tuple>

#include "diskcore/monitoring/StorageIOSampling.h"
#include "monitoring/BlockCounters.h"
#include "monitoring/BootTime.h"
#include "monitoring/PseudoFiles.h"

namespace diskcore::StorageDashboardMetrics {

namespace {

// Builds one I/O sample from procfs and sysfs: physical disks become drivers, block devices of
// non-zero size become volumes, and the boot time and uptime are read around the two scans. Both
// lists derive their IDs from a disk's sequence number shifted left by 16 bits, so a volume can be
// traced to its disk. An entry without a usable ID is skipped, while unreadable byte counts merely
// stay absent in an entry that is kept.
std::optional<uint64_t> numberIn(const std::string& path) {
    const auto text = pseudo::read(path);
    return text ? pseudo::parseUnsigned(*text) : std::nullopt;
}

std::vector<std::string> sortedNames(const std::string& folder) {
    auto names = pseudo::list(folder);
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

IOSample collectIOSample(const IORoots& roots) {
    IOSample sample;
    sample.bootTime = readBootTime(roots.proc);

    const std::string blockFolder = roots.sys + "/block/";
    for (const auto& name : blockcounters::physicalDiskNames(roots.sys)) {
        const std::string disk = blockFolder + name;
        const auto sequence = numberIn(disk + "/diskseq");
        // A sequence number above 2^48 − 1 would lose its high bits in the shift below and could
        // then collide with another disk's ID.
        if (!sequence || *sequence > (UINT64_MAX >> 16)) {
            continue;
        }
        DriverCounter driver;
        driver.registryID = *sequence << 16;
        std::tie(driver.readBytes, driver.writtenBytes) = blockcounters::statBytes(disk + "/stat");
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
        // The class entry is a symlink, and the kernel resolves `..` from its target, so the path
        // reaches the disk's folder and not class/block.
        const auto sequence = numberIn(device + (partition ? "/../diskseq" : "/diskseq"));
        const uint64_t number = partition.value_or(0);
        if (!sequence || *sequence > (UINT64_MAX >> 16) || number > 0xffff) {
            continue;
        }
        VolumeCounter volume;
        volume.bsdName = name;
        // With sequence 5 the whole disk gets 327680, the same ID as its driver, and partition 3
        // gets 327683.
        volume.registryID = (*sequence << 16) + number;
        if (volume.registryID == 0) {
            continue;
        }
        std::tie(volume.readBytes, volume.writtenBytes) = blockcounters::statBytes(device + "/stat");
        sample.volumes.push_back(std::move(volume));
    }

    sample.uptime = bootClockSeconds();
    return sample;
}

}  // namespace diskcore::StorageDashboardMetrics
