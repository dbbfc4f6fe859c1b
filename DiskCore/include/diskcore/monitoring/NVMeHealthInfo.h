// SPDX-License-Identifier: MIT
// One NVMe drive's SMART / Health Information log (log page 02h).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace diskcore {

// A plain value; equality compares every field. A figure the drive reports
// as not available is absent, never a number.
struct NVMeHealthInfo {
    // The product name without surrounding blanks; "NVMe device" when none.
    std::string deviceName;
    // Linux addition: the drive's first namespace ("nvme0n1"), to pair the
    // record with its block device; "" when it has none.
    std::string kernelName;
    uint8_t criticalWarning = 0;
    // Composite temperature; absent when the drive reports 0 kelvin.
    std::optional<double> temperatureCelsius;
    int availableSparePercent = 0;
    int availableSpareThreshold = 0;
    // 0 to 255; above 100 once the rated endurance is exceeded.
    int percentUsed = 0;
    // Data units × 512,000 (wrapping); absent when the counter exceeds 64 bits.
    std::optional<uint64_t> dataReadBytes;
    std::optional<uint64_t> dataWrittenBytes;
    // Counters beyond 64 bits read as 2^64 − 1.
    uint64_t powerCycles = 0;
    uint64_t powerOnHours = 0;
    uint64_t unsafeShutdowns = 0;
    uint64_t mediaErrors = 0;
    uint64_t errorLogEntries = 0;
    // Absent when all bits are set.
    std::optional<uint32_t> warningTemperatureMinutes;
    std::optional<uint32_t> criticalTemperatureMinutes;

    // No critical warning bit (0–7) and no media error.
    bool isHealthy() const { return criticalWarning == 0 && mediaErrors == 0; }
    // "Verified" or "Needs attention".
    std::string statusLabel() const;
    // One text per set warning bit 0–5, then "<n> media error(s) logged".
    std::vector<std::string> warningDescriptions() const;

    friend bool operator==(const NVMeHealthInfo&, const NVMeHealthInfo&) = default;
};

// Linux addition: what can be shown of a drive whose log cannot be read.
struct NVMeSensorInfo {
    std::string deviceName;
    std::string kernelName;
    // From the controller's hwmon sensor; absent without one.
    std::optional<double> temperatureCelsius;
    // Why the health log is missing; absent when it could be read.
    std::optional<std::string> note;

    friend bool operator==(const NVMeSensorInfo&, const NVMeSensorInfo&) = default;
};

}  // namespace diskcore
