// SPDX-License-Identifier: MIT
// The machine's mounted volumes.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/monitoring/SystemStorageReport.h"
#include "diskcore/volumes/LinuxVolumeSource.h"
#include "diskcore/volumes/MountInfo.h"
#include "diskcore/volumes/MountedVolumeInfo.h"
#include "diskcore/volumes/VolumeSource.h"

namespace diskcore {

// A namespace of static operations; it holds no state but constant sets.
//
// Linux rules (the macOS inventory's file-manager listing, statfs and disk
// arbitration are replaced by mountinfo, statvfs, /sys/block and /dev/disk):
// - the start-up data volume is the mount that holds the home folder (the
//   deepest mount point at or above it), else "/";
// - a mount point listed twice keeps its first place and the data of its
//   last line: the later mount hides the earlier one;
// - only the file systems the owner stores files on are listed
//   (`isStorageMount`): never proc, sysfs, cgroup, devtmpfs, an overlay of
//   a container runtime, nor any mount under /proc, /sys, /dev, /run
//   (removable media under /run/media excepted), /snap or /etc;
// - system volumes: pseudo and image file systems (see
//   `systemFilesystems`; a tmpfs at or under /tmp, /var/tmp or the home
//   excepted) and mounts at or under /proc, /sys, /dev, /run (except
//   /run/media), /boot, /snap and /etc (a container's bind-mounted hosts
//   and resolv.conf files). "/" is a user volume when it is not the
//   start-up data volume: on Linux it holds owner data;
// - statvfs on a network or FUSE mount runs with a time limit
//   (`kNetworkStatTimeLimit`), and a mount that does not answer is listed
//   without capacities; autofs mount points are never statted (that would
//   trigger the automount).
class SystemInventory {
public:
    static constexpr double kNetworkStatTimeLimit = 1.5;

    // "smbfs", "nfs", "webdav", "afpfs", "ftpfs", "osds", and on Linux
    // "nfs4", "cifs", "smb3", "fuse.sshfs", "9p", "ceph", "davfs".
    static const std::set<std::string, std::less<>>& networkFilesystems();
    // The pseudo and image kinds that are never user volumes (proc, sysfs,
    // tmpfs, cgroup2, overlay, squashfs, …).
    static const std::set<std::string, std::less<>>& systemFilesystems();
    // Kinds without a block device that still hold the owner's files: "zfs"
    // (a dataset's source is its pool), "virtiofs", "vboxsf", "prl_fs"
    // (a virtual machine's shared folders).
    static const std::set<std::string, std::less<>>& storageFilesystems();

    // Every storage volume of this machine (`isStorageMount`), sorted (see `sort`). Never fails:
    // what cannot be read leaves its fields empty, and an unreadable mount
    // table gives an empty list. Blocks on slow mounts up to the time limit
    // each; call it off the main thread. Any thread, concurrently.
    static std::vector<MountedVolumeInfo> mountedVolumes();
    // The same from any source (fixtures).
    static std::vector<MountedVolumeInfo> mountedVolumes(const VolumeSource& source);

    // The machine's storage in one report: volumes, then the time, devices,
    // pressure figures, the start-up accounting and the containers. Never
    // fails; blocks for all of its reads (call it off the interface
    // thread). Any thread, concurrently.
    static SystemStorageReport collect();
    // The same from given sources (fixtures).
    static SystemStorageReport collect(const VolumeSource& volumes,
                                       const LinuxVolumeSource::Roots& roots);

    // The block-storage devices: the disks of <sys>/block with a `device`
    // link, by name, without those that name no product (virtio disks).
    // Never fails; an unreadable tree gives an empty list.
    static std::vector<StorageDeviceInfo> storageDevices();
    static std::vector<StorageDeviceInfo> storageDevices(const LinuxVolumeSource::Roots& roots);

    // "disk" + the digits right after "disk" in `bsdName`, only for fsType
    // "apfs" exactly and at least one digit; else nullopt.
    static std::optional<std::string> apfsContainerName(std::string_view fsType,
                                                        std::string_view bsdName);

    // The mount point of the mount that holds `home` among `mountPoints`
    // (standardized): the deepest one at or above it; "/" when none does or
    // `home` is not absolute.
    static std::string startupDataPath(const std::vector<std::string>& mountPoints,
                                       std::string_view home);

    // False for system kinds and system places (see above); "/" counts only
    // through the start-up rule. A tmpfs or ramfs at or under /tmp, /var/tmp
    // or `home` (standardized; "" for none) is a user volume.
    static bool isUserVolume(std::string_view mountPoint, std::string_view fsType,
                             std::string_view home = {});

    // Whether a mount (its point standardized) is a file system the owner
    // stores files on, and so listed at all, as `df -x tmpfs -x devtmpfs`
    // lists them: "/" and the start-up data volume (`startupPath`) always,
    // wherever they lie and whatever their kind; else never a mount at
    // or under /proc, /sys, /dev, /run (but /run/media/...), /snap or /etc;
    // a tmpfs or ramfs only at or under /tmp, /var/tmp or `home`; otherwise
    // one that is `blockBacked`, a network share, a FUSE mount or one of
    // `storageFilesystems`, unless its kind is one of `systemFilesystems`
    // (cgroup, proc, overlay, autofs, the desktop's portal and gvfs
    // mounts...). Pure.
    static bool isStorageMount(std::string_view mountPoint, std::string_view fsType,
                               bool blockBacked, std::string_view startupPath,
                               std::string_view home);

    // The name shown: the file-system label when there is one, else the last
    // component of the mount point, else "File System" (for "/"). Invalid
    // UTF-8 replaced.
    static std::string volumeName(std::string_view mountPoint, std::string_view label);

    // Stable sort: the start-up data volume, then internal user volumes,
    // then other user volumes, then system volumes; by name within a rank
    // with the locale's numeric, case-insensitive order ("Disk 9" before
    // "Disk 10"); equal names keep their order.
    static void sort(std::vector<MountedVolumeInfo>& volumes);

    // One record from one mount line and its block device (exposed for
    // tests); `home` standardized.
    static MountedVolumeInfo volume(const MountEntry& entry,
                                    const std::optional<BlockDeviceFacts>& device,
                                    const VolumeSource& source, const std::string& startupPath,
                                    const std::string& home);
};

}  // namespace diskcore
