// SPDX-License-Identifier: MIT
// What the safety check of every item compares against that does not depend
// on the item, looked up once for a run of many checks.
#pragma once

#include <atomic>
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
// status, the store runs below it) is still looked up by every check; the
// folders on the way to the item's folder are shared by the checks of the
// items of that folder (FolderWays: while a status of the folder shows it
// unchanged, for at most a second, and until the mount table changes). A
// protected place created, moved or replaced after the snapshot was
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

    // The mount table as the kernel has it now (MountTableWatch::table); a
    // table read again since the last call lets go of the remembered ways.
    // Throws EngineError (POSIX) when the table cannot be read.
    std::shared_ptr<const std::vector<MountEntry>> mountTable() const {
        auto table = m_mounts.table();
        const int reads = m_mounts.reads();
        if (reads != m_waysReads.exchange(reads)) {
            m_ways.forget();
        }
        return table;
    }

    // The ways to the folders of the run's items (see above).
    protectedplaces::FolderWays& ways() const { return m_ways; }

    // How many times the mount table was read.
    int mountTableReads() const { return m_mounts.reads(); }

private:
    protectedplaces::ProtectionSnapshot m_places;
    mutable MountTableWatch m_mounts;
    mutable protectedplaces::FolderWays m_ways;
    mutable std::atomic<int> m_waysReads{0};  // the table's reads the ways were kept over
};

}  // namespace diskcore
