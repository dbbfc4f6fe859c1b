// SPDX-License-Identifier: MIT
// One reading of a local drive's size and free space.
#pragma once

#include <cstdint>
#include <string>

namespace diskcore {

// A plain value. `id` names the drive across readings: the file system's
// UUID, ":" and the mount point, or "unverified:" + kernel device name + ":"
// + mount point when the file system has no UUID.
struct DriveCapacity {
    std::string id;
    std::string name;
    std::string mountPoint;
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;

    // True only when `id` is not empty, `mountPoint` begins with "/",
    // `totalBytes` > 0 and 0 <= `freeBytes` <= `totalBytes`.
    bool isValid() const {
        return !id.empty() && !mountPoint.empty() && mountPoint.front() == '/' && totalBytes > 0 &&
               freeBytes >= 0 && freeBytes <= totalBytes;
    }

    friend bool operator==(const DriveCapacity&, const DriveCapacity&) = default;
};

}  // namespace diskcore
