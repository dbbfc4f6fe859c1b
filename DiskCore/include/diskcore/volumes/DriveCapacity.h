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
    int64_t freeBytes = 0;  // what the owner can write (available)
    // Linux addition: the space in use as `df` counts it (total − every
    // free block); the blocks reserved for the administrator are neither
    // used nor free. Absent in readings of older files.
    std::optional<int64_t> usedBytes;

    // The free share as `df` shows it: freeBytes ÷ (usedBytes + freeBytes)
    // when `usedBytes` is known (and that sum positive), else freeBytes ÷
    // totalBytes; 0 when totalBytes <= 0.
    double freeRatio() const {
        if (totalBytes <= 0) {
            return 0.0;
        }
        if (usedBytes && *usedBytes >= 0 && *usedBytes <= totalBytes && *usedBytes + freeBytes > 0) {
            return static_cast<double>(freeBytes) / static_cast<double>(*usedBytes + freeBytes);
        }
        return static_cast<double>(freeBytes) / static_cast<double>(totalBytes);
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
