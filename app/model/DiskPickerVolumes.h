// SPDX-License-Identifier: MIT
// The volumes the disk picker offers, built from the system inventory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/volumes/MountedVolumeInfo.h"

namespace zizarer {

// One mounted file system the owner can choose to scan.
struct PickerVolume {
    // The volume's root folder, standardized; unique within one list.
    std::string path;
    std::string name;
    bool isStartup = false;
    bool isRemovable = false;
    std::optional<int64_t> totalCapacity;
    std::optional<int64_t> availableCapacity;

    // "Startup data volume · readable files", "External volume · readable
    // files" (removable) or "Local volume · readable files".
    std::string kindLine() const;
    // "<total> total · <free> free", either part alone when the other is not
    // known, "Capacity information unavailable" when neither is. Sizes go
    // through DiskFormat::bytes.
    std::string capacityDescription() const;
    // "internaldrive.fill" (start-up), "externaldrive.fill" (removable),
    // "externaldrive".
    std::string symbol() const;

    friend bool operator==(const PickerVolume&, const PickerVolume&) = default;
};

// The picker's list, from the inventory's records (in any order):
// - system volumes (pseudo, image and system places) are left out, and so
//   are network mounts unless they report themselves removable;
// - the volume flagged as the start-up data volume is the start-up row;
//   without one, "/" stands in for it (its record when listed, else a row
//   without capacities), so the list always begins with a start-up row;
// - a mount point listed twice gives one row (the first);
// - names: the record's name, else the last component of the path (the
//   start-up row: else "File System");
// - order: the start-up row first, then by name in the file manager's order
//   (the locale's collation, case ignored, digit runs by value), stable.
// Pure; any thread.
std::vector<PickerVolume> pickerVolumes(const std::vector<diskcore::MountedVolumeInfo>& volumes);

// <0, 0, >0: names in the file manager's order ("Archive" < "disk 2" <
// "Disk 10"). Any thread.
int compareVolumeNames(const std::string& a, const std::string& b);

}  // namespace zizarer
