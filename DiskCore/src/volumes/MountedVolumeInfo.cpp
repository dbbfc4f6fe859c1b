// SPDX-License-Identifier: MIT
#include "diskcore/volumes/MountedVolumeInfo.h"

#include <array>
#include <string_view>
#include <utility>

#include "diskcore/volumes/UsedSpace.h"

namespace diskcore {

// The space that counts as available for important use beyond what is plainly available: 70
// against 50 bytes gives 20. If either figure is unknown there is no answer, rather than a zero.
std::optional<int64_t> MountedVolumeInfo::purgeableCapacity() const {
    if (!availableCapacity || !importantAvailableCapacity) {
        return std::nullopt;
    }
    // Both are non-negative byte counts, so the difference cannot overflow.
    int64_t difference = *importantAvailableCapacity - *availableCapacity;
    // A smaller important figure, such as 40 against 50, counts as nothing purgeable.
    return difference < 0 ? 0 : difference;
}

std::optional<int64_t> MountedVolumeInfo::usedCapacity() const {
    return usedSpace(totalCapacity, availableCapacity, freeCapacity);
}

std::optional<int> MountedVolumeInfo::usedPercent() const {
    const std::optional<int64_t> used = usedCapacity();
    if (!used) {
        return std::nullopt;
    }
    // The total is not passed on, so the percentage is worked out from used and available bytes
    // alone.
    return dfUsedPercent(*used, *availableCapacity);
}

// Matches the type exactly, letter case included. A type without a row, such as "ext4", is shown
// as it stands; only an empty one becomes "Unknown".
std::string MountedVolumeInfo::fsDisplayName() const {
    // The array size is written out, so it must change with the rows: one row too many does not
    // compile, and one too few leaves a blank pair at the end.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 20> names{{
        {"apfs", "APFS"},
        {"hfs", "HFS+"},
        {"exfat", "exFAT"},
        {"msdos", "FAT"},
        {"ntfs", "NTFS"},
        {"smbfs", "SMB"},
        {"nfs", "NFS"},
        {"webdav", "WebDAV"},
        {"devfs", "devfs"},
        {"synthetic", "Synthetic"},
        {"autofs", "autofs"},
        {"mtmfs", "Mobile Time Machine"},
        // The Linux names of the same kinds.
        {"vfat", "FAT"},
        {"ntfs3", "NTFS"},
        {"hfsplus", "HFS+"},
        {"nfs4", "NFS"},
        {"cifs", "SMB"},
        {"smb3", "SMB"},
        {"davfs", "WebDAV"},
        {"fuse.sshfs", "SSHFS"},
    }};
    if (fsType.empty()) {
        return "Unknown";
    }
    for (const auto& [kind, display] : names) {
        if (fsType == kind) {
            return std::string(display);
        }
    }
    return fsType;
}

}  // namespace diskcore
