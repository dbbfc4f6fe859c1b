// SPDX-License-Identifier: MIT
// The drive free-space monitor: reads every local drive the owner writes to,
// keeps the history of drops and level changes, and saves it between
// launches.
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/volumes/DriveCapacity.h"
#include "diskcore/volumes/DriveMonitorHistory.h"
#include "diskcore/volumes/VolumeSource.h"

namespace diskcore {

// One monitor per application. Every member function runs one at a time
// under the monitor's lock (any thread; callers on the interface thread hand
// the work to a worker, since a sample reads every drive and writes a file).
// Only `clearEvents` throws.
class DriveMonitor {
public:
    using Reader = std::function<std::vector<DriveCapacity>()>;

    static constexpr const char* kLoadWarning =
        "Saved drive events could not be read. The previous file remains on this computer.";
    static constexpr const char* kSaveError =
        "Drive events are visible for this session but could not be saved.";
    // The file refused before reading any of it.
    static constexpr std::size_t kStoreSizeLimit = 2'000'000;

    // Restores the history from `storePath` (nothing read or written
    // without one). A missing file is an empty history; a file that cannot
    // be read (over 2,000,000 bytes, not a regular file, malformed) leaves
    // the history empty, sets `loadWarning` and is never written by samples.
    // `reader` makes a reading (default: `readCapacities()`). Never throws.
    explicit DriveMonitor(std::optional<std::string> storePath, Reader reader = {});

    DriveMonitorHistory history() const;
    std::optional<std::string> loadWarning() const;

    // Reads the drives, ingests the reading at the current date and, with
    // monitoring on and no load warning, creates the missing folders and
    // rewrites the whole file atomically (default permissions). Never
    // throws: a failed save gives `kSaveError` as `persistenceError`; with
    // monitoring off or a load warning nothing is written and the warning (or
    // nothing) is the `persistenceError`.
    DriveMonitorResult sample(const DriveMonitorSettings& settings);
    // Empties baselines and latest; writes nothing.
    void resetBaselines();
    // Empties the events (even when saving then fails) and writes the file
    // without creating its folder, whatever the settings or load warning; on
    // success the load warning is gone. Throws EngineError from writing.
    void clearEvents();

    // $XDG_DATA_HOME/Zizarer/drive-events.json (default ~/.local/share).
    static std::string defaultStorePath();

    // The drives of the mounted-volume inventory, in its order, without
    // system, read-only and network volumes, mounts whose path holds
    // ".timemachine", volumes without both capacities and readings that are
    // not `isValid`. A file system already listed (a bind mount or a btrfs
    // subvolume of it: the same device number) is left out, so one drop
    // alerts once. The id is the file system UUID + ":" + mount point, else
    // "unverified:<device>:<mount point>". Never fails; blocks on slow mounts
    // as long as the inventory does. Any thread, concurrently.
    static std::vector<DriveCapacity> readCapacities();
    // The same from any source (fixtures); one pass over the source.
    static std::vector<DriveCapacity> readCapacities(const VolumeSource& source);

private:
    std::optional<std::string> save() const;

    mutable std::mutex m_mutex;
    DriveMonitorHistory m_history;
    const std::optional<std::string> m_storePath;
    std::optional<std::string> m_loadWarning;
    Reader m_reader;
};

}  // namespace diskcore
