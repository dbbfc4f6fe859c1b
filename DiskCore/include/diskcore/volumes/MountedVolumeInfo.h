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
// - `apfsContainer` stays absent (no device is named "disk<N>...").
struct MountedVolumeInfo {
    std::string name;
    // Standardized, without a trailing slash; unique within one listing.
    std::string mountPoint;
    std::string fsType;
    std::string bsdName;
    std::optional<int64_t> totalCapacity;
    std::optional<int64_t> availableCapacity;
    std::optional<int64_t> importantAvailableCapacity;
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
