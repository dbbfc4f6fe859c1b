// SPDX-License-Identifier: MIT
// The Linux NVMe admin command: Get Log Page through NVME_IOCTL_ADMIN_CMD.
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/monitoring/NVMeHealthReader.h"

namespace diskcore {

namespace {

constexpr uint8_t kGetLogPage = 0x02;
constexpr uint32_t kHealthLog = 0x02;
constexpr uint32_t kAllNamespaces = 0xFFFFFFFF;
constexpr uint32_t kTimeoutMilliseconds = 5000;

class SystemChannel final : public NVMeLogChannel {
public:
    int readHealthLog(const std::string& node, std::array<uint8_t, 512>& page) const override {
        // O_NONBLOCK: opening must never wait on the device.
        UniqueFd fd(::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd) {
            return errno;
        }
        page.fill(0);
        nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = kGetLogPage;
        command.nsid = kAllNamespaces;
        command.addr = reinterpret_cast<uintptr_t>(page.data());
        command.data_len = static_cast<uint32_t>(page.size());
        // Number of dwords less one in bits 16–27, the log identifier below.
        command.cdw10 = ((static_cast<uint32_t>(page.size() / 4) - 1) << 16) | kHealthLog;
        command.timeout_ms = kTimeoutMilliseconds;
        const int status = ::ioctl(fd.get(), NVME_IOCTL_ADMIN_CMD, &command);
        if (status < 0) {
            return errno;
        }
        // A positive value is the drive's own status code: the command failed.
        return status == 0 ? 0 : EIO;
    }
};

}  // namespace

const NVMeLogChannel& NVMeLogChannel::system() {
    static const SystemChannel channel;
    return channel;
}

}  // namespace diskcore
