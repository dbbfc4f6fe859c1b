// SPDX-License-Identifier: MIT
// What the system inventory reads from the machine, behind one interface so
// fixtures can drive the whole inventory.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "diskcore/volumes/MountInfo.h"

namespace diskcore {

// statvfs of one mount point.
struct FileSystemStats {
    uint64_t fragmentSize = 0;  // f_frsize
    uint64_t blocks = 0;
    uint64_t blocksFree = 0;
    uint64_t blocksAvailable = 0;  // for unprivileged users
    uint64_t files = 0;
    uint64_t filesFree = 0;
    bool readOnly = false;  // ST_RDONLY

    friend bool operator==(const FileSystemStats&, const FileSystemStats&) = default;
};

// The block device a mount lives on, from /sys/block and /dev/disk.
struct BlockDeviceFacts {
    std::string name;                // kernel name: "sda1", "nvme0n1p2", "dm-0", "loop3"
    std::string disk;                // the whole disk holding it: "sda", "nvme0n1"
    bool removable = false;          // /sys/block/<disk>/removable
    std::optional<bool> rotational;  // queue/rotational
    std::string model;               // device/model, trimmed
    bool hotplugBus = false;         // the disk hangs off USB, FireWire or an MMC/SD host
    bool isLoop = false;             // a loop device: a disk image file
    bool encrypted = false;          // dm-crypt at or below it
    std::string label;               // /dev/disk/by-label name, decoded; "" when none
    std::string uuid;                // /dev/disk/by-uuid name; "" when none

    friend bool operator==(const BlockDeviceFacts&, const BlockDeviceFacts&) = default;
};

class VolumeSource {
public:
    virtual ~VolumeSource() = default;

    // The text of /proc/self/mountinfo; nullopt when it cannot be read.
    virtual std::optional<std::string> mountTable() const = 0;
    // The owner's home folder with symbolic links resolved; "" when unknown.
    virtual std::string homeDirectory() const = 0;
    // statvfs of `mountPoint`; nullopt when it fails or, with a `timeLimit`
    // (seconds), when it has not answered in time (a dead network mount).
    virtual std::optional<FileSystemStats> fileSystemStats(
        const std::string& mountPoint, std::optional<double> timeLimit) const = 0;
    // The block device behind the mount, or nullopt when it has none
    // (tmpfs, network and FUSE mounts, pseudo file systems).
    virtual std::optional<BlockDeviceFacts> blockDevice(const MountEntry& entry) const = 0;
};

}  // namespace diskcore
