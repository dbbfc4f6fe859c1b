// SPDX-License-Identifier: MIT
#include "diskcore/volumes/DriveMonitor.h"

#include <map>
#include <mutex>
#include <string>

#include "diskcore/foundation/Paths.h"
#include "diskcore/volumes/LinuxVolumeSource.h"
#include "diskcore/volumes/SystemInventory.h"

namespace diskcore {

namespace {

// Passes every read through and keeps the file system UUID of each block
// device the inventory looks up, by mount point, so a reading asks the
// machine once per mount.
class UuidRecorder final : public VolumeSource {
public:
    explicit UuidRecorder(const VolumeSource& source) : m_source(source) {}

    std::optional<std::string> mountTable() const override { return m_source.mountTable(); }
    std::string homeDirectory() const override { return m_source.homeDirectory(); }
    std::optional<FileSystemStats> fileSystemStats(const std::string& mountPoint,
                                                   std::optional<double> timeLimit) const override {
        return m_source.fileSystemStats(mountPoint, timeLimit);
    }
    std::optional<BlockDeviceFacts> blockDevice(const MountEntry& entry) const override {
        std::optional<BlockDeviceFacts> facts = m_source.blockDevice(entry);
        std::lock_guard lock(m_mutex);
        // A later line for the same point hides the earlier mount, as in the
        // inventory.
        m_uuids[paths::standardized(entry.mountPoint)] = facts ? facts->uuid : std::string();
        return facts;
    }

    std::string uuid(const std::string& mountPoint) const {
        std::lock_guard lock(m_mutex);
        auto it = m_uuids.find(mountPoint);
        return it == m_uuids.end() ? std::string() : it->second;
    }

private:
    const VolumeSource& m_source;
    mutable std::mutex m_mutex;
    mutable std::map<std::string, std::string> m_uuids;
};

}  // namespace

std::vector<DriveCapacity> DriveMonitor::readCapacities(const VolumeSource& source) {
    UuidRecorder recorder(source);
    std::vector<DriveCapacity> drives;
    for (const MountedVolumeInfo& volume : SystemInventory::mountedVolumes(recorder)) {
        if (volume.isSystem || volume.isNetwork || volume.isReadOnly ||
            volume.mountPoint.find(".timemachine") != std::string::npos) {
            continue;
        }
        if (!volume.totalCapacity || !volume.availableCapacity) {
            continue;
        }
        const std::string uuid = recorder.uuid(volume.mountPoint);
        DriveCapacity drive;
        drive.id = uuid.empty() ? "unverified:" + volume.bsdName + ":" + volume.mountPoint
                                : uuid + ":" + volume.mountPoint;
        drive.name = volume.name;
        drive.mountPoint = volume.mountPoint;
        drive.totalBytes = *volume.totalCapacity;
        drive.freeBytes = *volume.availableCapacity;
        if (drive.isValid()) {
            drives.push_back(std::move(drive));
        }
    }
    return drives;
}

std::vector<DriveCapacity> DriveMonitor::readCapacities() {
    return readCapacities(LinuxVolumeSource::shared());
}

}  // namespace diskcore
