// SPDX-License-Identifier: MIT
#include "diskcore/volumes/DriveMonitor.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <set>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/volumes/LinuxVolumeSource.h"
#include "diskcore/volumes/SystemInventory.h"

namespace diskcore {

namespace {

// The mode a plain create gives: 0666 less the process's umask, read from
// /proc (umask(2) itself would change it for every thread while asking).
mode_t defaultFileMode() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("Umask:", 0) == 0) {
            // The mask is octal text after the six characters of the label. For example, 0022
            // gives 0666 & ~0022 = 0644.
            return 0666 & ~static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
        }
    }
    // Reached when the status file can't be read or has no such line.
    return 0644;
}

void writeStore(const std::string& path, const DriveMonitorHistory& history) {
    files::writeAtomically(path, history.encoded(), files::Publish::Replace, defaultFileMode());
}

}  // namespace

DriveMonitor::DriveMonitor(std::optional<std::string> storePath, Reader reader)
    : m_storePath(std::move(storePath)), m_reader(std::move(reader)) {
    if (!m_reader) {
        m_reader = [] { return readCapacities(); };
    }
    if (!m_storePath) {
        return;
    }
    // As the platform's existence check: anything but an entry at the path
    // (a missing folder, a file where a folder should be) is no file.
    struct stat st {};
    // lstat does not follow links, so a dangling link counts as present and goes on to the read
    // below instead of passing for a first run.
    if (::lstat(m_storePath->c_str(), &st) != 0) {
        return;
    }
    try {
        DriveMonitorHistory loaded =
            DriveMonitorHistory::decoded(files::readRegularFile(*m_storePath, kStoreSizeLimit));
        // Bounded before it is moved into place, so a failure in reading, decoding or bounding
        // leaves m_history as it was constructed.
        loaded.boundPersistedData();
        m_history = std::move(loaded);
    } catch (const std::exception&) {
        // While this warning stands, sample() writes nothing, which keeps the unreadable file from
        // being overwritten. A successful clearEvents() lifts it.
        m_loadWarning = kLoadWarning;
    }
}

DriveMonitorHistory DriveMonitor::history() const {
    std::lock_guard lock(m_mutex);
    return m_history;
}

std::optional<std::string> DriveMonitor::loadWarning() const {
    std::lock_guard lock(m_mutex);
    return m_loadWarning;
}

// The lock is held through the reading, the comparison and the save, so concurrent samples are
// ingested and written one after another. A slow reader therefore also holds up history() and
// loadWarning().
DriveMonitorResult DriveMonitor::sample(const DriveMonitorSettings& settings) {
    std::lock_guard lock(m_mutex);
    std::vector<DriveCapacity> reading = m_reader();
    const Date now = Date::now();
    DriveMonitorResult result;
    result.newEvents = m_history.ingest(reading, now, settings);
    // With monitoring disabled the reading is still ingested and returned, but not saved; the
    // error is then empty unless a load warning stands.
    if (settings.enabled && !m_loadWarning) {
        if (m_storePath) {
            try {
                // A failure to create the folder is reported in the result like a failed write, so
                // the caller still receives the new events.
                files::createDirectories(std::string(paths::parent(*m_storePath)), 0777);
                result.persistenceError = save();
            } catch (const std::exception&) {
                result.persistenceError = kSaveError;
            }
        }
    } else {
        result.persistenceError = m_loadWarning;
    }
    result.history = m_history;
    return result;
}

// Call with m_mutex held and a store path set, as sample() does; the path is dereferenced
// unchecked. A failed write comes back as text instead of an exception.
std::optional<std::string> DriveMonitor::save() const {
    try {
        writeStore(*m_storePath, m_history);
        return std::nullopt;
    } catch (const std::exception&) {
        return kSaveError;
    }
}

// Changes memory only; the file follows with the next successful save.
void DriveMonitor::resetBaselines() {
    std::lock_guard lock(m_mutex);
    m_history.resetBaselines();
}

void DriveMonitor::clearEvents() {
    std::lock_guard lock(m_mutex);
    m_history.clearEvents();
    if (m_storePath) {
        // Unlike in sample(), a failed write throws to the caller. The warning is reset only after
        // it, so a store that could not be replaced stays protected from later samples.
        writeStore(*m_storePath, m_history);
    }
    m_loadWarning.reset();
}

std::string DriveMonitor::defaultStorePath() {
    return paths::appending(paths::dataHomeDirectory(), "Zizarer/drive-events.json");
}

std::vector<DriveCapacity> DriveMonitor::readCapacities(const VolumeSource& source) {
    std::vector<DriveCapacity> drives;
    std::set<uint64_t> fileSystems;
    for (const MountedVolumeInfo& volume : SystemInventory::mountedVolumes(source)) {
        // A tmpfs (/tmp) holds files in memory: it is no drive.
        if (volume.isSystem || volume.isNetwork || volume.isReadOnly || volume.fsType == "tmpfs" ||
            volume.fsType == "ramfs" || volume.mountPoint.find(".timemachine") != std::string::npos) {
            continue;
        }
        if (!volume.totalCapacity || !volume.availableCapacity) {
            continue;
        }
        DriveCapacity drive;
        // The mount point is part of the id, so a volume with UUID U mounted at /data is "U:/data"
        // and counts as another drive when mounted elsewhere.
        drive.id = volume.volumeUUID ? *volume.volumeUUID + ":" + volume.mountPoint
                                     : "unverified:" + volume.bsdName + ":" + volume.mountPoint;
        drive.name = volume.name;
        drive.mountPoint = volume.mountPoint;
        drive.totalBytes = *volume.totalCapacity;
        drive.freeBytes = *volume.availableCapacity;
        drive.usedBytes = volume.usedCapacity();
        if (!drive.isValid()) {
            continue;
        }
        // A file system mounted in several places is reported once, under the first mount that got
        // this far. The check follows the validity test so that a rejected reading does not use up
        // the device's place; device 0 is not compared at all.
        if (volume.device != 0 && !fileSystems.insert(volume.device).second) {
            continue;
        }
        drives.push_back(std::move(drive));
    }
    return drives;
}

std::vector<DriveCapacity> DriveMonitor::readCapacities() {
    return readCapacities(LinuxVolumeSource::shared());
}

}  // namespace diskcore
