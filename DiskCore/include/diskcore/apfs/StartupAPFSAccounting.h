// SPDX-License-Identifier: MIT
// The start-up APFS container as the system accounts it: capacity, free space
// and the bytes in use per volume. Linux has no APFS start-up container, so
// `collect` answers nothing there; the parser and the derived figures work
// on any property list the disk utility would print.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/volumes/MountedVolumeInfo.h"

namespace diskcore {

struct StartupAPFSAccounting {
    struct Volume {
        std::string name;
        std::vector<std::string> roles;
        int64_t bytes = 0;
        std::string device;

        friend bool operator==(const Volume&, const Volume&) = default;
    };

    // How `collect` runs the disk utility.
    struct DiskUtility {
        std::string executable = "/usr/sbin/diskutil";
        double timeLimit = 5;
        const ProcessRunner* runner = &ChildProcessRunner::shared();
    };

    static constexpr std::size_t kMaximumOutputBytes = 1048576;

    Date measuredAt;
    int64_t total = 0;
    int64_t available = 0;
    std::vector<Volume> volumes;
    std::string dataDevice;

    // total − available.
    int64_t used() const;
    // `bytes` of the first volume whose device is `dataDevice`; 0 when none.
    int64_t dataBytes() const;
    // Every volume but the data volume, in list order.
    std::vector<Volume> otherVolumes() const;
    // used − the sum of all volumes' bytes (pool usage no volume accounts
    // for); may be negative; saturates at the 64-bit limits.
    int64_t poolAdjustments() const;

    // Linux: always nullopt, and nothing runs (there is no APFS start-up
    // container and no disk utility). Never throws; any thread.
    static std::optional<StartupAPFSAccounting> collect(const MountedVolumeInfo& startup);

    // The measurement with a given disk utility: only for the start-up data
    // volume of kind "apfs" with a container matching ^disk[0-9]+$ (else
    // nothing runs); runs `utility.executable` "apfs" "list" "-plist"
    // <container> through the shared runner (standard input and error on the
    // null device, SIGTERM at the time limit, SIGKILL a second later) and
    // parses its output with the volume's `bsdName` as the data device. A
    // launch failure, a non-zero exit, a stop at the time limit, output over
    // 1 MiB or an unusable list gives nullopt. Never throws; blocks up to the
    // time limit plus the kill grace; any thread.
    static std::optional<StartupAPFSAccounting> collect(const MountedVolumeInfo& startup,
                                                        const DiskUtility& utility);

    // The container `container` of the property list `bytes`, or nullopt
    // when any key is missing, mistyped or inconsistent (see the tests for
    // the rules). `measuredAt` is now. Never throws but std::bad_alloc; pure.
    static std::optional<StartupAPFSAccounting> parse(std::string_view bytes,
                                                      std::string_view container,
                                                      std::string_view dataDevice);

    friend bool operator==(const StartupAPFSAccounting&, const StartupAPFSAccounting&) = default;
};

}  // namespace diskcore
