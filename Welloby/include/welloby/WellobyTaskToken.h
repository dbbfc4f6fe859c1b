// SPDX-License-Identifier: MIT
// The cancellation of one of the health client's timer tasks.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace welloby {

class WellobyTaskToken {
public:
    void cancel() {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled = true;
        }
        m_changed.notify_all();
    }
    bool isCancelled() const {
        std::lock_guard lock(m_mutex);
        return m_cancelled;
    }
    // Waits `duration` or until cancelled; true when cancelled.
    bool waitFor(std::chrono::nanoseconds duration) const {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, duration, [this] { return m_cancelled; });
    }

private:
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    bool m_cancelled = false;
};

}  // namespace welloby
