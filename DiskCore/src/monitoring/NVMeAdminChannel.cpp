// SPDX-License-Identifier: MIT
// The Linux NVMe admin command channel: NVME_IOCTL_ADMIN_CMD.
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>

#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/monitoring/NVMeHealthReader.h"

namespace diskcore {

namespace {

class SystemChannel final : public NVMeAdminChannel {
public:
    int submit(const std::string& node, const NVMeAdminCommand& request) const override {
        // O_NONBLOCK: opening must never wait on the device.
        UniqueFd fd(::open(node.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
        if (!fd) {
            return errno;
        }
        nvme_admin_cmd command;
        std::memset(&command, 0, sizeof command);
        command.opcode = request.opcode;
        command.nsid = request.nsid;
        command.addr = reinterpret_cast<uintptr_t>(request.data);
        command.data_len = request.dataLength;
        command.cdw10 = request.cdw10;
        command.timeout_ms = request.timeoutMilliseconds;
        const int status = ::ioctl(fd.get(), NVME_IOCTL_ADMIN_CMD, &command);
        if (status < 0) {
            return errno;
        }
        // A positive value is the drive's own status code: the command failed.
        return status == 0 ? 0 : EIO;
    }
};

}  // namespace

const NVMeAdminChannel& NVMeAdminChannel::system() {
    static const SystemChannel channel;
    return channel;
}

}  // namespace diskcore
