// SPDX-License-Identifier: MIT
// What the safety check of every item compares against that does not depend
// on the item, looked up once for a run of many checks.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/cleanup/ProtectedPlaces.h"
#include "diskcore/volumes/MountTableWatch.h"

namespace diskcore {

// The owner, the home folder and the protected places (by device and inode)
// looked up when the snapshot is made, and the mount table kept by a
// MountTableWatch, so that a mount made or removed during the run is seen at
// the next check. Everything that belongs to the item (its realpath, its
// status, its ancestors, the store runs below it) is still looked up by every
// check. A protected place created, moved or replaced after the snapshot was
// made, and a change of $HOME or of the password database, are seen by the
// next run's snapshot, not by this one: keep one only for the length of one
// run (SharedEvidenceScope holds the run's). Any thread.
class CleanupSafetySnapshot {
public:
    CleanupSafetySnapshot() = default;
    CleanupSafetySnapshot(const CleanupSafetySnapshot&) = delete;
    CleanupSafetySnapshot& operator=(const CleanupSafetySnapshot&) = delete;

    const protectedplaces::ProtectionSnapshot& places() const { return m_places; }

    // The mount points at or below `realPath`, as the kernel's table has them
    // now (MountTableWatch::mountsAtOrBelow). Throws EngineError (POSIX) when
    // the table cannot be read.
    std::vector<std::string> mountsAtOrBelow(std::string_view realPath) const {
        return m_mounts.mountsAtOrBelow(realPath);
    }

    // How many times the mount table was read.
    int mountTableReads() const { return m_mounts.reads(); }

private:
    protectedplaces::ProtectionSnapshot m_places;
    mutable MountTableWatch m_mounts;
};

}  // namespace diskcore
