// SPDX-License-Identifier: MIT
// Reads the health log of every NVMe drive on the PCI Express bus.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "diskcore/monitoring/NVMeHealthInfo.h"
#include "diskcore/volumes/LinuxVolumeSource.h"

namespace diskcore {

// The one device command the reader sends: Get Log Page 02h for all
// namespaces, 512 bytes. Implementations must be safe to call from any
// thread.
class NVMeLogChannel {
public:
    virtual ~NVMeLogChannel() = default;
    // Fills `page` from the controller's character device `node`. Returns 0,
    // or the errno of the failure (EACCES/EPERM: refused for lack of
    // rights; ETIMEDOUT; EIO for a command the drive failed).
    virtual int readHealthLog(const std::string& node, std::array<uint8_t, 512>& page) const = 0;

    // NVME_IOCTL_ADMIN_CMD on the node opened read-only, with a 5 s time-out.
    static const NVMeLogChannel& system();
};

// A namespace of static operations without state; any thread, concurrently.
class NVMeHealthReader {
public:
    using Roots = LinuxVolumeSource::Roots;
    static constexpr std::size_t logPageSize = 512;
    static constexpr const char* kNeedsAdministrator =
        "Reading the NVMe health log needs administrator rights.";

    // One record per PCI Express controller of <sys>/class/nvme whose log
    // could be read, in controller order (nvme2 before nvme10); a refused,
    // failed or timed-out read leaves that drive out. Never throws (but
    // std::bad_alloc); blocks up to 5 s per unanswering drive.
    static std::vector<NVMeHealthInfo> collect();
    static std::vector<NVMeHealthInfo> collect(const Roots& roots, const NVMeLogChannel& channel);

    // Every PCI Express controller with its model and hwmon temperature;
    // `note` is `kNeedsAdministrator` when its log read was refused.
    static std::vector<NVMeSensorInfo> sensors();
    static std::vector<NVMeSensorInfo> sensors(const Roots& roots, const NVMeLogChannel& channel);

    // The record of one 512-byte little-endian log page. Pure.
    static NVMeHealthInfo parse(const std::array<uint8_t, 512>& log, std::string deviceName);
};

}  // namespace diskcore
