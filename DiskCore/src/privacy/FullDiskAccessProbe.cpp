// SPDX-License-Identifier: MIT
#include "diskcore/privacy/FullDiskAccessProbe.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "diskcore/foundation/Paths.h"

namespace diskcore {

// Judges whether protected folders below a home can be read by asking a platform object to probe
// each one, with 0 for success and an errno value otherwise. A platform without privacy consent
// counts as accessible before any probe.
const PrivacyPlatform& PrivacyPlatform::current() {
    static const LinuxPrivacyPlatform platform;
    return platform;
}

int PrivacyPlatform::openAndClose(const std::string& path) noexcept {
    // O_DIRECTORY and O_NOFOLLOW make a plain file or a symbolic link as the last component fail
    // instead of counting as opened.
    int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    ::close(fd);
    return 0;
}

FullDiskAccessStatus FullDiskAccessProbe::status(const std::string& homeDirectory) {
    return status(homeDirectory, PrivacyPlatform::current());
}

FullDiskAccessStatus FullDiskAccessProbe::status(const std::string& homeDirectory,
                                                 const PrivacyPlatform& platform) {
    if (!platform.hasPrivacyConsent()) {
        return FullDiskAccessStatus::accessible;
    }
    bool opened = false;
    bool refused = false;
    for (std::string_view location : protectedLocations) {
        int error = platform.probeDirectory(paths::appending(homeDirectory, location));
        if (error == 0) {
            opened = true;
        } else if (error == EACCES || error == EPERM) {
            refused = true;
        }
    }
    // One refusal outweighs every success: 0, EACCES, 0 gives limited. Other errors settle
    // nothing, so ENOENT alone gives unknown.
    if (refused) {
        return FullDiskAccessStatus::limited;
    }
    return opened ? FullDiskAccessStatus::accessible : FullDiskAccessStatus::unknown;
}

}  // namespace diskcore
