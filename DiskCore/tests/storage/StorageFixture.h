// SPDX-License-Identifier: MIT
// The checked-in machine: a virtio disk, an NVMe drive, a SATA disk with
// LUKS and LVM above it, a loop device and zram.
#pragma once

#include <string>

#include "diskcore/volumes/LinuxVolumeSource.h"

namespace diskcore::test {

inline LinuxVolumeSource::Roots storageFixtureRoots() {
    const std::string base = std::string(ZIZARER_STORAGE_FIXTURES) + "/machine";
    return {base + "/proc", base + "/sys", base + "/dev"};
}

}  // namespace diskcore::test
