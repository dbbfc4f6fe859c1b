// SPDX-License-Identifier: MIT
// The helper's view of time, so tests can run ten minutes in a moment.
#pragma once

#include <chrono>

namespace zizarermcp {

class Clock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    virtual ~Clock() = default;
    // Wall-clock now.
    virtual TimePoint now() = 0;
    // Blocks the calling thread for `duration` (an interrupted sleep counts
    // as completed).
    virtual void sleepFor(std::chrono::milliseconds duration) = 0;
};

// The real clock. Thread-safe.
class SystemClock final : public Clock {
public:
    TimePoint now() override { return std::chrono::system_clock::now(); }
    void sleepFor(std::chrono::milliseconds duration) override;
};

}  // namespace zizarermcp
