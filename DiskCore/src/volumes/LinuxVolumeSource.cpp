// SPDX-License-Identifier: MIT
#include "diskcore/volumes/LinuxVolumeSource.h"

#include <blkid/blkid.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

#include "diskcore/foundation/Paths.h"
#include "diskcore/volumes/DeadlineCall.h"
#include "support/PseudoFile.h"
#include "support/Whitespace.h"

#include "diskcore/foundation/Hex.h"

namespace diskcore {

namespace {

constexpr std::size_t kMountTableLimit = 16u << 20;
constexpr double kHomeResolutionTimeLimit = 1.5;

std::optional<FileSystemStats> statvfsNow(const std::string& mountPoint) {
    struct statvfs st {};
    if (::statvfs(mountPoint.c_str(), &st) != 0) {
        return std::nullopt;
    }
    FileSystemStats stats;
    stats.fragmentSize = st.f_frsize ? st.f_frsize : st.f_bsize;
    stats.blocks = st.f_blocks;
    stats.blocksFree = st.f_bfree;
    stats.blocksAvailable = st.f_bavail;
    stats.files = st.f_files;
    stats.filesFree = st.f_ffree;
    stats.readOnly = (st.f_flag & ST_RDONLY) != 0;
    return stats;
}

// The file system UUID read from the node itself with libblkid's probe,
// which keeps no cache: "" when the node cannot be read or holds none.
std::string probedUuid(const std::string& node) {
    blkid_probe probe = blkid_new_probe_from_filename(node.c_str());
    if (!probe) {
        return {};
    }
    std::string uuid;
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_UUID);
    const char* value = nullptr;
    size_t length = 0;
    if (blkid_do_safeprobe(probe) == 0 && blkid_probe_lookup_value(probe, "UUID", &value, &length) == 0 &&
        value) {
        uuid.assign(value, ::strnlen(value, length));
    }
    blkid_free_probe(probe);
    return uuid;
}

// Without udev (containers, minimal systems) there are no by-uuid links:
// ask libblkid. The node is probed directly; only a process that cannot read
// it (an ordinary user) asks the system's cache, which such a process cannot
// write. Root never goes through the cache: libblkid would rewrite it
// (/run/blkid/blkid.tab) after verifying its entries. Another /dev root (a
// fixture) is only probed.
std::string blkidUuid(const std::string& node, bool systemCache) {
    if (!pathExists(node)) {
        return {};
    }
    std::string uuid = probedUuid(node);
    if (!uuid.empty() || !systemCache || ::geteuid() == 0) {
        return uuid;
    }
    blkid_cache cache = nullptr;
    if (blkid_get_cache(&cache, nullptr) != 0) {
        return {};
    }
    if (char* value = blkid_get_tag_value(cache, "UUID", node.c_str())) {
        uuid = value;
        std::free(value);
    }
    blkid_put_cache(cache);
    return uuid;
}

}  // namespace

const LinuxVolumeSource& LinuxVolumeSource::shared() {
    static const LinuxVolumeSource source;
    return source;
}

std::optional<std::string> LinuxVolumeSource::mountTable() const {
    return readPseudoFile(m_roots.proc + "/self/mountinfo", kMountTableLimit);
}

std::string LinuxVolumeSource::homeDirectory() const {
    std::string home = paths::homeDirectory();
    if (home.empty()) {
        return home;
    }
    // A home folder on a network mount whose server is gone would hang the
    // link resolution: give it the network deadline, then use the plain path.
    struct Answer {
        std::mutex mutex;
        std::string resolved;
    };
    auto answer = std::make_shared<Answer>();
    bool inTime = DeadlineCall::run("home:" + home, kHomeResolutionTimeLimit, [answer, home] {
        std::string resolved = paths::resolvingSymlinks(home);
        std::lock_guard lock(answer->mutex);
        answer->resolved = std::move(resolved);
    });
    if (!inTime) {
        return paths::standardized(home);
    }
    std::lock_guard lock(answer->mutex);
    return answer->resolved;
}

std::optional<FileSystemStats> LinuxVolumeSource::fileSystemStats(
    const std::string& mountPoint, std::optional<double> timeLimit) const {
    if (!timeLimit) {
        return statvfsNow(mountPoint);
    }
    struct Answer {
        std::mutex mutex;
        std::optional<FileSystemStats> stats;
    };
    auto answer = std::make_shared<Answer>();
    bool inTime = DeadlineCall::run("statvfs:" + mountPoint, *timeLimit, [answer, mountPoint] {
        auto stats = statvfsNow(mountPoint);
        std::lock_guard lock(answer->mutex);
        answer->stats = stats;
    });
    if (!inTime) {
        return std::nullopt;
    }
    std::lock_guard lock(answer->mutex);
    return answer->stats;
}

std::string LinuxVolumeSource::decodeLinkName(std::string_view name) {
    auto hex = [](char c) { return hexDigitValue(c); };
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (name[i] == '\\' && i + 3 < name.size() && name[i + 1] == 'x' && hex(name[i + 2]) >= 0 &&
            hex(name[i + 3]) >= 0) {
            out.push_back(static_cast<char>(hex(name[i + 2]) * 16 + hex(name[i + 3])));
            i += 3;
        } else {
            out.push_back(name[i]);
        }
    }
    return out;
}

std::optional<std::string> LinuxVolumeSource::kernelName(const MountEntry& entry) const {
    const std::string classBlock = m_roots.sys + "/class/block/";
    // Only a source that stays inside /dev is resolved: a FUSE mount may name
    // its source freely, and "/dev/../mnt/share" must not lead the listing
    // onto another (possibly dead) mount.
    std::string source = paths::standardized(entry.source);
    if (source.rfind("/dev/", 0) == 0) {
        std::string resolved = paths::resolvingSymlinks(m_roots.dev + source.substr(4));
        std::string name(paths::lastComponent(resolved));
        if (!name.empty() && pathExists(classBlock + name)) {
            return name;
        }
    }
    // "/dev/root" and other names the kernel keeps: fall back to the numbers.
    std::string numbers = m_roots.sys + "/dev/block/" + std::to_string(major(entry.device)) + ":" +
                          std::to_string(minor(entry.device));
    if (pathExists(numbers)) {
        std::string name(paths::lastComponent(paths::resolvingSymlinks(numbers)));
        if (!name.empty() && pathExists(classBlock + name)) {
            return name;
        }
    }
    return std::nullopt;
}

std::optional<std::string> LinuxVolumeSource::blockDeviceName(const std::string& source,
                                                              uint64_t device) const {
    MountEntry entry;
    entry.source = source;
    entry.device = device;
    return kernelName(entry);
}

bool LinuxVolumeSource::isEncrypted(const std::string& name, int depth) const {
    const std::string device = m_roots.sys + "/class/block/" + name;
    if (auto uuid = readPseudoFile(device + "/dm/uuid"); uuid && uuid->rfind("CRYPT-", 0) == 0) {
        return true;
    }
    if (depth >= 8) {
        return false;
    }
    for (const std::string& below : listNames(device + "/slaves")) {
        if (isEncrypted(below, depth + 1)) {
            return true;
        }
    }
    return false;
}

std::string LinuxVolumeSource::linkNameFor(const std::string& folder,
                                           const std::string& name) const {
    const std::string links = m_roots.dev + "/disk/" + folder;
    for (const std::string& link : listNames(links)) {
        std::string target = paths::resolvingSymlinks(links + "/" + link);
        if (paths::lastComponent(target) == name) {
            return decodeLinkName(link);
        }
    }
    return {};
}

std::optional<BlockDeviceFacts> LinuxVolumeSource::blockDevice(const MountEntry& entry) const {
    std::optional<std::string> name = kernelName(entry);
    if (!name) {
        return std::nullopt;
    }
    BlockDeviceFacts facts;
    facts.name = *name;
    // /sys/class/block/sda1 → …/block/sda/sda1: a partition's folder sits in
    // its disk's folder.
    std::string devicePath = paths::resolvingSymlinks(m_roots.sys + "/class/block/" + *name);
    std::string diskPath = devicePath;
    if (pathExists(devicePath + "/partition")) {
        diskPath = std::string(paths::parent(devicePath));
    }
    facts.disk = std::string(paths::lastComponent(diskPath));
    std::string removable = readPseudoFile(diskPath + "/removable").value_or("");
    facts.removable = trimmedWhitespace(removable) == "1";
    if (auto rotational = readPseudoFile(diskPath + "/queue/rotational")) {
        std::string_view flag = trimmedWhitespace(*rotational);
        if (flag == "0" || flag == "1") {
            facts.rotational = flag == "1";
        }
    }
    std::string model = readPseudoFile(diskPath + "/device/model").value_or("");
    facts.model = std::string(trimmedWhitespace(model));
    for (std::string_view bus : {"/usb", "/firewire", "/mmc_host/"}) {
        facts.hotplugBus = facts.hotplugBus || diskPath.find(bus) != std::string::npos;
    }
    facts.isLoop = facts.disk.rfind("loop", 0) == 0;
    facts.encrypted = isEncrypted(*name, 0);
    facts.label = linkNameFor("by-label", *name);
    facts.uuid = linkNameFor("by-uuid", *name);
    if (facts.uuid.empty()) {
        facts.uuid = blkidUuid(m_roots.dev + "/" + *name, m_roots.dev == "/dev");
    }
    return facts;
}

}  // namespace diskcore
