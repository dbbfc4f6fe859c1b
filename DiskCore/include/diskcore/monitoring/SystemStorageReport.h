// SPDX-License-Identifier: MIT
// One snapshot of the machine's storage: volumes, containers, devices,
// pressure figures and the start-up accounting.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/apfs/StartupAPFSAccounting.h"
#include "diskcore/foundation/Date.h"
#include "diskcore/monitoring/PressureInfo.h"
#include "diskcore/volumes/MountedVolumeInfo.h"

namespace diskcore {

// The volumes that name one APFS container (never on Linux, where no volume
// has `apfsContainer`; the grouping still works on any list).
struct APFSContainerInfo {
    std::string name;
    // The largest value among the container's volumes; absent when none has one.
    std::optional<int64_t> totalCapacity;
    std::optional<int64_t> freeCapacity;
    std::optional<int64_t> importantFreeCapacity;
    // Sorted by Unicode scalar values after NFC (case-sensitive).
    std::vector<std::string> volumeNames;

    // total − free, 0 when negative; absent without either.
    std::optional<int64_t> usedCapacity() const;
    // important − free, 0 when negative; absent without either.
    std::optional<int64_t> purgeableCapacity() const;

    friend bool operator==(const APFSContainerInfo&, const APFSContainerInfo&) = default;
};

// What the platform knows of one block-storage device, before the rules of
// `StorageDeviceInfo`. On Linux: the disk's `device/model`, `device/vendor`,
// `device/rev` (or `firmware_rev`), and "Solid State" / "Rotational" from
// `queue/rotational`; smartCapable for NVMe controllers.
struct StorageDeviceCharacteristics {
    std::optional<std::string> productName;
    std::optional<std::string> vendor;
    std::optional<std::string> revision;
    std::optional<std::string> mediumType;
    bool smartCapable = false;
    std::string kernelName;
};

struct StorageDeviceInfo {
    std::string productName;  // blanks trimmed, never empty
    std::string vendor;       // blanks trimmed; "" when unknown
    std::string revision;     // as read; "" when unknown
    std::string mediumType;   // blanks trimmed; "" when unknown
    bool isSolidState = false;
    bool isDiskImage = false;
    bool smartCapable = false;
    // Linux addition: the disk's kernel name ("nvme0n1", "sda").
    std::string kernelName;

    // The record of `facts`; nothing when the trimmed product name is
    // empty. Pure.
    static std::optional<StorageDeviceInfo> from(const StorageDeviceCharacteristics& facts);

    friend bool operator==(const StorageDeviceInfo&, const StorageDeviceInfo&) = default;
};

struct SystemStorageReport {
    // Right after the volume list was taken.
    Date collectedAt;
    std::vector<MountedVolumeInfo> volumes;
    // One per container named by a volume, sorted by name (disk10 before disk3).
    std::vector<APFSContainerInfo> containers;
    std::vector<StorageDeviceInfo> devices;
    PressureInfo pressure;
    // Absent without a start-up data volume or a readable accounting
    // (always on Linux).
    std::optional<StartupAPFSAccounting> startupAccounting;

    // A copy whose containers are rebuilt from `volumes`. Pure.
    SystemStorageReport withContainers() const;
};

}  // namespace diskcore
