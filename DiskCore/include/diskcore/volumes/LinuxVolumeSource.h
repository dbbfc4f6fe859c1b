// SPDX-License-Identifier: MIT
// The inventory's reads on Linux: /proc/self/mountinfo, statvfs, /sys and
// /dev/disk. The three roots can point at a fixture tree.
#pragma once

#include <string>

#include "diskcore/volumes/VolumeSource.h"

namespace diskcore {

class LinuxVolumeSource final : public VolumeSource {
public:
    struct Roots {
        std::string proc = "/proc";
        std::string sys = "/sys";
        std::string dev = "/dev";
    };

    LinuxVolumeSource() = default;
    explicit LinuxVolumeSource(Roots roots) : m_roots(std::move(roots)) {}

    // The machine's own source. Stateless; any thread, concurrently.
    static const LinuxVolumeSource& shared();

    // Reads <proc>/self/mountinfo (at most 16 MiB).
    std::optional<std::string> mountTable() const override;
    // $HOME (else the password database's), symbolic links resolved; when
    // the resolution does not finish within 1.5 s (a home folder on a dead
    // network mount), the standardized path as it is.
    std::string homeDirectory() const override;
    // statvfs; with a time limit it runs on a DeadlineCall keyed by the
    // mount point, and a mount whose earlier call still hangs answers nullopt
    // at once.
    std::optional<FileSystemStats> fileSystemStats(const std::string& mountPoint,
                                                   std::optional<double> timeLimit) const override;
    // The kernel device of the mount: the source resolved under <dev>
    // ("/dev/mapper/x" → "dm-0", "/dev/disk/by-uuid/…" → "sda1"), else the
    // mount's major:minor in <sys>/dev/block; nullopt unless the name is a
    // block device in <sys>/class/block. The file system UUID comes from the
    // <dev>/disk/by-uuid link naming the device, else from libblkid on the
    // device node <dev>/<name> (its cache, or a probe when the node can be
    // read); "" when neither knows it.
    std::optional<BlockDeviceFacts> blockDevice(const MountEntry& entry) const override;

    // The kernel name of the block device behind `source` (a path under
    // /dev) or, failing that, behind the device number `device`; nullopt
    // when neither names a block device. Used for swap areas as for mounts.
    std::optional<std::string> blockDeviceName(const std::string& source, uint64_t device) const;
    // True when the block device `name` is a dm-crypt mapping or lies on one
    // (followed through `slaves`, at most eight levels).
    bool isOnDmCrypt(const std::string& name) const { return isEncrypted(name, 0); }
    const Roots& roots() const { return m_roots; }

    // "\x20"-style escapes of udev's /dev/disk link names decoded.
    static std::string decodeLinkName(std::string_view name);

private:
    std::optional<std::string> kernelName(const MountEntry& entry) const;
    bool isEncrypted(const std::string& name, int depth) const;
    std::string linkNameFor(const std::string& folder, const std::string& name) const;

    Roots m_roots;
};

}  // namespace diskcore
