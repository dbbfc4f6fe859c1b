// SPDX-License-Identifier: MIT
// Drive readings: the free space of every local drive the owner writes to.
#pragma once

#include <vector>

#include "diskcore/volumes/DriveCapacity.h"
#include "diskcore/volumes/VolumeSource.h"

namespace diskcore {

// For now only the reading that agent access and the drive pages share; the
// monitor's history lives elsewhere.
class DriveMonitor {
public:
    // The drives of the mounted-volume inventory, in its order, without
    // system, read-only and network volumes, mounts whose path holds
    // ".timemachine", volumes without both capacities and readings that are
    // not `isValid`. The id comes from the file system UUID the inventory saw
    // on the block device (by-uuid), else "unverified:<device>:<mount point>".
    // Two mounts of one file system (bind mounts) are two drives with one
    // UUID and different ids; nothing is de-duplicated. Never fails; blocks
    // on slow mounts as long as the inventory does (call it off the
    // interface thread). Any thread, concurrently.
    static std::vector<DriveCapacity> readCapacities();
    // The same from any source (fixtures); one pass over the source.
    static std::vector<DriveCapacity> readCapacities(const VolumeSource& source);
};

}  // namespace diskcore
