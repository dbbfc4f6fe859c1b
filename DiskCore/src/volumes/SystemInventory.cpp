// SPDX-License-Identifier: MIT
#include "diskcore/volumes/SystemInventory.h"

#include <algorithm>
#include <array>
#include <map>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/volumes/LinuxVolumeSource.h"
#include "volumes/LocalizedNameOrder.h"

namespace diskcore {

namespace {

// Multiplies blocks by block size: 1000 blocks of 4096 bytes are 4096000. The limit is divided
// instead of testing the product, which could already have wrapped. A unit of 0 skips the division
// and yields 0.
std::optional<int64_t> bytes(uint64_t count, uint64_t unit) {
    // Saturates instead of wrapping: capacities are signed 64-bit.
    if (unit != 0 && count > static_cast<uint64_t>(kInt64Max) / unit) {
        return kInt64Max;
    }
    return static_cast<int64_t>(count * unit);
}

bool startsWithFolder(std::string_view path, std::string_view folder) {
    return paths::isSameOrDescendant(path, folder);
}

// Removes "/dev/" wherever it occurs, so "/dev/sda1" becomes "sda1". The search resumes at the
// same index because erasing moves the following text there.
std::string withoutDevPrefix(std::string source) {
    for (std::size_t at = source.find("/dev/"); at != std::string::npos;
         at = source.find("/dev/", at)) {
        source.erase(at, 5);
    }
    return source;
}

// Sort groups: the startup volume, internal volumes, the other non-system ones, then system
// mounts. The system test precedes the internal one because pseudo file systems are marked
// internal too and would otherwise join the user's disks.
int rank(const MountedVolumeInfo& volume) {
    if (volume.isStartupData) {
        return 0;
    }
    if (volume.isSystem) {
        return 3;
    }
    return volume.isInternal ? 1 : 2;
}

// The entries that are visible: one per mount point, at the place of its
// first line, with the data of its last line.
std::vector<MountEntry> visibleEntries(std::vector<MountEntry> entries) {
    std::vector<MountEntry> visible;
    std::map<std::string, std::size_t> placeOf;
    for (MountEntry& entry : entries) {
        // Standardised before the lookup, so two spellings of one mount point share a place.
        entry.mountPoint = paths::standardized(entry.mountPoint);
        // The index stored is the one push_back is about to fill. For a known mount point emplace
        // changes nothing and returns the first index: lines for "/", "/a", "/" leave two entries,
        // the first holding the data of the third line.
        auto [it, inserted] = placeOf.emplace(entry.mountPoint, visible.size());
        if (inserted) {
            visible.push_back(std::move(entry));
        } else {
            visible[it->second] = std::move(entry);
        }
    }
    return visible;
}

bool isMemoryFilesystem(std::string_view fsType) {
    return fsType == "tmpfs" || fsType == "ramfs";
}

// /tmp, /var/tmp and the home, where a memory file system holds the
// owner's files rather than the system's.
bool isScratchPlace(std::string_view mountPoint, std::string_view home) {
    // A home of "/" is left out, as it would make each memory file system on the machine a scratch
    // place.
    return startsWithFolder(mountPoint, "/tmp") || startsWithFolder(mountPoint, "/var/tmp") ||
           (!home.empty() && home != "/" && startsWithFolder(mountPoint, home));
}

}  // namespace

// Types that count as storage even when no block device is found for them. Like the two sets
// below, it is built once and can be searched with a string_view without making a string.
const std::set<std::string, std::less<>>& SystemInventory::storageFilesystems() {
    static const std::set<std::string, std::less<>> kinds{"zfs", "virtiofs", "vboxsf", "prl_fs"};
    return kinds;
}

// Membership has three effects: isStorageMount lists the mount without a block device, volume()
// puts a time limit on its statistics, and the volume is not marked internal.
const std::set<std::string, std::less<>>& SystemInventory::networkFilesystems() {
    static const std::set<std::string, std::less<>> kinds{
        "smbfs", "nfs",  "webdav", "afpfs",      "ftpfs", "osds", "nfs4",
        "cifs",  "smb3", "9p",     "fuse.sshfs", "ceph",  "davfs"};
    return kinds;
}

// These types are not the user's storage by themselves. Exceptions are tested before this set is
// asked: tmpfs and ramfs in a scratch place, and in isStorageMount also "/" and the startup path.
const std::set<std::string, std::less<>>& SystemInventory::systemFilesystems() {
    static const std::set<std::string, std::less<>> kinds{
        "autofs",     "binfmt_misc", "bpf",           "cgroup",     "cgroup2",
        "configfs",   "cramfs",      "debugfs",       "devfs",      "devpts",
        "devtmpfs",   "efivarfs",    "erofs",         "fusectl",    "fuse.gvfsd-fuse",
        "fuse.lxcfs", "fuse.portal", "fuse.snapfuse", "hugetlbfs",  "mqueue",
        "nfsd",       "nsfs",        "overlay",       "proc",       "pstore",
        "ramfs",      "rootfs",      "rpc_pipefs",    "securityfs", "selinuxfs",
        "squashfs",   "sysfs",       "tmpfs",         "tracefs"};
    return kinds;
}

// Keeps "disk" and the digits after it: "disk3s1" gives "disk3". Another file system type, another
// prefix or no digit after "disk" gives nothing.
std::optional<std::string> SystemInventory::apfsContainerName(std::string_view fsType,
                                                              std::string_view bsdName) {
    if (fsType != "apfs" || bsdName.substr(0, 4) != "disk") {
        return std::nullopt;
    }
    std::size_t end = 4;
    while (end < bsdName.size() && bsdName[end] >= '0' && bsdName[end] <= '9') {
        ++end;
    }
    if (end == 4) {
        return std::nullopt;
    }
    return std::string(bsdName.substr(0, end));
}

// Picks the longest mount point that holds the home: with "/" and "/home" mounted, "/home/user"
// gives "/home". An empty or relative home gives "/", as does a home that no listed mount holds.
std::string SystemInventory::startupDataPath(const std::vector<std::string>& mountPoints,
                                             std::string_view home) {
    std::string best = "/";
    if (home.empty() || home.front() != '/') {
        return best;
    }
    std::string standardHome = paths::standardized(home);
    std::size_t bestLength = 0;
    for (const std::string& point : mountPoints) {
        if (paths::isSameOrDescendant(standardHome, point) && point.size() > bestLength) {
            best = point;
            bestLength = point.size();
        }
    }
    return best;
}

// Decides whether volume() marks a mount as system, not whether it is listed. The memory test must
// come first, since tmpfs and ramfs are also in systemFilesystems and would be refused there.
bool SystemInventory::isUserVolume(std::string_view mountPoint, std::string_view fsType,
                                   std::string_view home) {
    if (isMemoryFilesystem(fsType) && isScratchPlace(mountPoint, home)) {
        return true;
    }
    if (systemFilesystems().count(fsType) > 0) {
        return false;
    }
    static constexpr std::array<std::string_view, 7> systemPlaces{"/proc", "/sys",  "/dev", "/run",
                                                                  "/boot", "/snap", "/etc"};
    // The places do not overlap, so the first match settles the answer: "/run/lock" is refused,
    // "/run/media/user/stick" is accepted, and "/run/media" itself is not.
    for (std::string_view place : systemPlaces) {
        if (startsWithFolder(mountPoint, place)) {
            // Removable media that udisks mounts live under /run/media.
            return place == "/run" && mountPoint != "/run/media" &&
                   startsWithFolder(mountPoint, "/run/media");
        }
    }
    return true;
}

// Decides whether mountedVolumes lists a mount at all; the first rule that applies wins. "/boot"
// is not among the hidden places here but is a system place in isUserVolume, so a boot partition
// is listed and marked as system.
bool SystemInventory::isStorageMount(std::string_view mountPoint, std::string_view fsType,
                                     bool blockBacked, std::string_view startupPath,
                                     std::string_view home) {
    // Must precede the type tests: "overlay" is in systemFilesystems, and a container's root would
    // drop out of the list.
    if (mountPoint == "/" || mountPoint == startupPath) {
        return true;  // whatever it is (a container's overlay root), it holds the owner's files
    }
    static constexpr std::array<std::string_view, 6> hiddenPlaces{"/proc", "/sys", "/dev",
                                                                  "/run", "/snap", "/etc"};
    for (std::string_view place : hiddenPlaces) {
        if (startsWithFolder(mountPoint, place) &&
            !(place == "/run" && mountPoint != "/run/media" &&
              startsWithFolder(mountPoint, "/run/media"))) {
            return false;
        }
    }
    // Settles tmpfs and ramfs before the system set below, which contains both and would also hide
    // a tmpfs on "/tmp".
    if (isMemoryFilesystem(fsType)) {
        return isScratchPlace(mountPoint, home);
    }
    if (systemFilesystems().count(fsType) > 0) {
        return false;
    }
    if (blockBacked || networkFilesystems().count(fsType) > 0 ||
        storageFilesystems().count(fsType) > 0) {
        return true;
    }
    // Other FUSE mounts count as storage without a block device. The system ones, such as
    // "fuse.lxcfs", have already been turned away above.
    return fsType == "fuse" || fsType == "fuseblk" || fsType.rfind("fuse.", 0) == 0;
}

// The label wins, then the last folder of the mount point: "/mnt/data" without a label is "data".
// The root has no such folder name and gets the fixed text.
std::string SystemInventory::volumeName(std::string_view mountPoint, std::string_view label) {
    if (!label.empty()) {
        return utf8::sanitized(label);
    }
    std::string_view last = paths::lastComponent(mountPoint);
    if (!last.empty() && last != "/") {
        return utf8::sanitized(last);
    }
    return "File System";
}

// Needs startupPath in standardised form, because it is compared as plain text with the
// standardised mount point. The steps build on each other: the network flag decides the time
// limit, and the startup flag decides whether the system test is made.
MountedVolumeInfo SystemInventory::volume(const MountEntry& entry,
                                          const std::optional<BlockDeviceFacts>& device,
                                          const VolumeSource& source,
                                          const std::string& startupPath, const std::string& home) {
    MountedVolumeInfo volume;
    volume.mountPoint = paths::standardized(entry.mountPoint);
    volume.fsType = entry.fsType;
    volume.device = entry.device;
    volume.isNetwork = networkFilesystems().count(volume.fsType) > 0;

    volume.bsdName = device ? device->name : withoutDevPrefix(entry.source);

    // These file systems depend on a server or a user process that may not answer, and statvfs
    // could then block the whole listing. Others are asked directly, without a limit.
    bool bounded = volume.isNetwork || volume.fsType == "fuse" || volume.fsType == "fuseblk" ||
                   volume.fsType.rfind("fuse.", 0) == 0;
    std::optional<FileSystemStats> stats;
    if (volume.fsType != "autofs") {
        stats = source.fileSystemStats(
            volume.mountPoint,
            bounded ? std::optional<double>(kNetworkStatTimeLimit) : std::nullopt);
    }
    // Without statistics, after a failure, a timeout or for autofs, the volume is still returned,
    // with its capacities left unset.
    if (stats) {
        volume.totalCapacity = bytes(stats->blocks, stats->fragmentSize);
        volume.availableCapacity = bytes(stats->blocksAvailable, stats->fragmentSize);
        volume.freeCapacity = bytes(stats->blocksFree, stats->fragmentSize);
        // A total of 0 means the file system reports no inode count, so both fields stay unset
        // instead of showing 0 of 0. A free count above the total is dropped while the total is
        // kept.
        if (stats->files > 0) {
            volume.inodeTotal = stats->files;
            if (stats->filesFree <= stats->files) {
                volume.inodeFree = stats->filesFree;
            }
        }
    }

    volume.isStartupData = volume.mountPoint == startupPath;
    volume.isSystem =
        !volume.isStartupData && !isUserVolume(volume.mountPoint, volume.fsType, home);

    if (device) {
        volume.isRemovable = device->removable;
        // A USB disk often reports itself as not removable, so the bus counts as well. Internal is
        // simply the opposite, which makes loop devices external too.
        volume.isEjectable = device->removable || device->hotplugBus || device->isLoop;
        volume.isInternal = !volume.isEjectable;
        volume.isEncrypted = device->encrypted;
        volume.isDiskImage = device->isLoop;
        if (!device->uuid.empty()) {
            volume.volumeUUID = device->uuid;
        }
    } else {
        // No block device: network shares are not internal; pseudo file
        // systems and tmpfs keep the default of an internal volume.
        volume.isInternal = !volume.isNetwork;
    }
    // The mount table and statvfs are both asked and either one is enough; with no statistics the
    // table decides alone.
    volume.isReadOnly = entry.isReadOnly() || (stats && stats->readOnly);
    // Reads bsdName, so it must come after that field is set.
    volume.apfsContainer = apfsContainerName(volume.fsType, volume.bsdName);
    volume.name = volumeName(volume.mountPoint, device ? device->label : "");
    return volume;
}

// Reads the table, reduces it to visible mounts, finds the startup path, then filters, fills in
// and sorts. An unreadable table gives an empty list, not an error.
std::vector<MountedVolumeInfo> SystemInventory::mountedVolumes(const VolumeSource& source) {
    std::optional<std::string> table = source.mountTable();
    if (!table) {
        return {};
    }
    std::vector<MountEntry> entries = visibleEntries(MountInfo::parse(*table));
    // Taken from the reduced entries, whose mount points are already standardised, so the startup
    // path can be matched with them by plain comparison.
    std::vector<std::string> points;
    points.reserve(entries.size());
    for (const MountEntry& entry : entries) {
        points.push_back(entry.mountPoint);
    }
    const std::string home = source.homeDirectory();
    // An empty home is kept empty, because the scratch test takes that to mean there is no home to
    // compare with.
    const std::string standardHome = home.empty() ? home : paths::standardized(home);
    const std::string startupPath = startupDataPath(points, home);

    std::vector<MountedVolumeInfo> volumes;
    volumes.reserve(entries.size());
    for (const MountEntry& entry : entries) {
        // Looked up before the filter, which needs to know whether a block device stands behind
        // the mount. File system statistics are requested only inside volume(), so mounts that are
        // filtered out are not asked for them.
        const std::optional<BlockDeviceFacts> device = source.blockDevice(entry);
        if (isStorageMount(entry.mountPoint, entry.fsType, device.has_value(), startupPath,
                           standardHome)) {
            volumes.push_back(volume(entry, device, source, startupPath, standardHome));
        }
    }
    sort(volumes);
    return volumes;
}

std::vector<MountedVolumeInfo> SystemInventory::mountedVolumes() {
    return mountedVolumes(LinuxVolumeSource::shared());
}

void SystemInventory::sort(std::vector<MountedVolumeInfo>& volumes) {
    // Made anew for each call, since a collator must not be shared between threads.
    LocalizedNameOrder order;
    // The stable sort keeps table order for volumes of equal rank whose names compare equal, such
    // as "Data" and "data" when case is ignored.
    std::stable_sort(volumes.begin(), volumes.end(),
                     [&](const MountedVolumeInfo& a, const MountedVolumeInfo& b) {
                         int rankA = rank(a);
                         int rankB = rank(b);
                         if (rankA != rankB) {
                             return rankA < rankB;
                         }
                         return order.compare(a.name, b.name) < 0;
                     });
}

}  // namespace diskcore
