// SPDX-License-Identifier: MIT
// One mounted volume as the system inventory samples it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace diskcore {

// A plain value; equality compares every field. On Linux (see
// SystemInventory for how each field is read):
// - `bsdName` is the kernel name of the block device ("nvme0n1p2", "dm-0",
//   "loop3"), or the mount source without "/dev/" for other mounts;
// - `importantAvailableCapacity` is always absent: Linux has no purgeable
//   space, so `purgeableCapacity` is absent too;
// - `apfsContainer` stays absent (no device is named "disk<N>...");
// - `freeCapacity` (a Linux addition) holds the blocks not in use, the
//   administrator's reserve included, so used and percentage read as `df`
//   prints them (see `usedCapacity` and `usedPercent`).
struct MountedVolumeInfo {
    std::string name;
    // Standardized, without a trailing slash; unique within one listing.
    std::string mountPoint;
    std::string fsType;
    std::string bsdName;
    std::optional<int64_t> totalCapacity;
    // What the owner can still write (statvfs f_bavail).
    std::optional<int64_t> availableCapacity;
    std::optional<int64_t> importantAvailableCapacity;
    // Linux addition: every free block, the blocks reserved for the
    // administrator included (statvfs f_bfree).
    std::optional<int64_t> freeCapacity;
    bool isStartupData = false;
    bool isSystem = false;
    bool isInternal = true;
    bool isRemovable = false;
    bool isEjectable = false;
    bool isReadOnly = false;
    bool isNetwork = false;
    std::optional<bool> isEncrypted;
    bool isDiskImage = false;
    std::optional<std::string> apfsContainer;
    std::optional<uint64_t> inodeTotal;
    std::optional<uint64_t> inodeFree;
    // Linux addition: the mount's full 64-bit device number (major:minor of
    // mountinfo), to match a scanned node's `device` with its volume. On
    // btrfs, files in subvolumes report other numbers than their mount.
    uint64_t device = 0;
    // Linux addition: the file system's UUID as udev's /dev/disk/by-uuid
    // names it (else libblkid); absent without a block device or a UUID.
    std::optional<std::string> volumeUUID;

    // important − available, 0 when negative; absent when either is absent.
    std::optional<int64_t> purgeableCapacity() const;
    // The space in use as `df` counts it: total − free, where free is
    // `freeCapacity` when it lies between available and total, else
    // `availableCapacity`. Absent unless total and available are known with
    // 0 <= available <= total.
    std::optional<int64_t> usedCapacity() const;
    // The used share as `df` prints it: used ÷ (used + available) in whole
    // percent, rounded up, so space reserved for the administrator counts
    // neither as used nor as available. Absent when used is, or when used +
    // available is 0.
    std::optional<int> usedPercent() const;
    // The display name of `fsType`: "apfs" → "APFS", "hfs" → "HFS+",
    // "exfat" → "exFAT", "msdos" → "FAT", "ntfs" → "NTFS", "smbfs" → "SMB",
    // "nfs" → "NFS", "webdav" → "WebDAV", "devfs", "synthetic" → "Synthetic",
    // "autofs", "mtmfs" → "Mobile Time Machine"; Linux kinds "vfat" → "FAT",
    // "ntfs3" → "NTFS", "hfsplus" → "HFS+", "nfs4" → "NFS", "cifs"/"smb3" →
    // "SMB", "davfs" → "WebDAV", "fuse.sshfs" → "SSHFS"; "" → "Unknown";
    // anything else unchanged. Exact, case-sensitive.
    std::string fsDisplayName() const;

    friend bool operator==(const MountedVolumeInfo&, const MountedVolumeInfo&) = default;
};

}  // namespace diskcore
