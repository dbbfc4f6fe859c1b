// SPDX-License-Identifier: MIT
// One reading of a local drive's size and free space.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace diskcore {

// The free-space level of a drive, in rising severity.
enum class DrivePressure { normal, low, critical };

// "normal", "low", "critical".
std::string_view toString(DrivePressure pressure);
// The level of a raw string; nothing for any other string.
std::optional<DrivePressure> drivePressure(std::string_view raw);

// A plain value. `id` names the drive across readings: the file system's
// UUID, ":" and the mount point, or "unverified:" + kernel device name + ":"
// + mount point when the file system has no UUID.
struct DriveCapacity {
    std::string id;
    std::string name;
    std::string mountPoint;
    int64_t totalBytes = 0;
    int64_t freeBytes = 0;

    // freeBytes ÷ totalBytes; 0 when totalBytes <= 0.
    double freeRatio() const {
        return totalBytes > 0 ? static_cast<double>(freeBytes) / static_cast<double>(totalBytes)
                              : 0.0;
    }
    // critical when totalBytes <= 0 or the free ratio < 0.05, low when it is
    // < 0.15, else normal (0.05 exactly is low, 0.15 exactly normal).
    DrivePressure pressure() const;
    // False for ids that begin with "unverified:": such drives are shown but
    // never alert.
    bool monitoringIdentityVerified() const { return id.rfind("unverified:", 0) != 0; }

    // True only when `id` is not empty, `mountPoint` begins with "/",
    // `totalBytes` > 0 and 0 <= `freeBytes` <= `totalBytes`.
    bool isValid() const {
        return !id.empty() && !mountPoint.empty() && mountPoint.front() == '/' && totalBytes > 0 &&
               freeBytes >= 0 && freeBytes <= totalBytes;
    }

    friend bool operator==(const DriveCapacity&, const DriveCapacity&) = default;
};

}  // namespace diskcore
