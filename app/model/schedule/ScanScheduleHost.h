// SPDX-License-Identifier: MIT
// What the recurring-scan scheduler reads and calls of the explorer model,
// and the idle reading it asks for.
#pragma once

#include <optional>
#include <string>

#include "diskcore/foundation/Date.h"

namespace zizarer {

// The explorer model as the scheduler sees it. Interface thread.
class ScanScheduleHost {
public:
    struct Scan {
        std::string rootPath;
        diskcore::Date started;
        int64_t nodeCount = 0;
        int64_t skipped = 0;
    };
    struct Candidate {
        std::string path;
        bool allowProtectedFolder = false;
    };

    virtual ~ScanScheduleHost() = default;
    // False once the explorer model is gone: the loop then stops.
    virtual bool exists() const = 0;
    virtual std::optional<Scan> scan() const = 0;
    virtual bool busy() const = 0;
    virtual bool isScanning() const = 0;
    virtual std::optional<std::string> message() const = 0;
    virtual std::optional<std::string> blockReason() = 0;
    virtual std::optional<Candidate> candidate() const = 0;
    virtual bool beginScheduledScan(const std::string& path, bool allowProtectedFolder) = 0;
};

// Seconds since the last input of any kind. Answers at once from the last
// reading it has (it may ask the system in the background); unknown (no
// answer, or no way to ask on this system) is none.
class IdleReading {
public:
    virtual ~IdleReading() = default;
    virtual std::optional<double> secondsSinceInput() = 0;
    // False when this system offers no idle time at all.
    virtual bool isAvailable() const = 0;
};

}  // namespace zizarer
