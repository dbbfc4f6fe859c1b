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

// One NVMe admin command as the reader sends it (a plain mirror of the
// kernel's nvme_admin_cmd fields it uses).
struct NVMeAdminCommand {
    uint8_t opcode = 0;
    uint32_t nsid = 0;
    uint32_t cdw10 = 0;
    uint32_t timeoutMilliseconds = 0;
    // The buffer the device fills, `dataLength` bytes.
    uint8_t* data = nullptr;
    uint32_t dataLength = 0;
};

// Where admin commands go: a small layer so tests can answer them.
// Implementations must be safe to call from any thread.
class NVMeAdminChannel {
public:
    virtual ~NVMeAdminChannel() = default;
    // Sends `command` to the controller's character device `node`. Returns
    // 0, or the errno of the failure (EACCES/EPERM: refused for lack of
    // rights; ETIMEDOUT or EINTR: no answer in time; EIO: the drive failed
    // the command).
    virtual int submit(const std::string& node, const NVMeAdminCommand& command) const = 0;

    // NVME_IOCTL_ADMIN_CMD on the node opened read-only.
    static const NVMeAdminChannel& system();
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
    static std::vector<NVMeHealthInfo> collect(const Roots& roots, const NVMeAdminChannel& channel);

    // Every PCI Express controller with its model and hwmon temperature;
    // `note` is `kNeedsAdministrator` when its log read was refused.
    static std::vector<NVMeSensorInfo> sensors();
    static std::vector<NVMeSensorInfo> sensors(const Roots& roots, const NVMeAdminChannel& channel);

    // Get Log Page (02h) of the SMART / Health Information log (02h) for all
    // namespaces into `page`, with a 5 s time-out.
    static NVMeAdminCommand healthLogCommand(std::array<uint8_t, 512>& page);

    // The record of one 512-byte little-endian log page. Pure.
    static NVMeHealthInfo parse(const std::array<uint8_t, 512>& log, std::string deviceName);
};

}  // namespace diskcore
