// SPDX-License-Identifier: MIT
// Fakes for the client tests: a transport that records the batches and
// answers scripted statuses, a clock the test sets, and a sleeper whose
// timer waits the test releases by hand (the pauses between attempts return
// at once).
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "welloby/WellobyClient.h"

namespace welloby::testing {

inline std::string validKey(char digit = 'a') {
    return std::string(WellobyClient::kKeyPrefix) + std::string(64, digit);
}

class FakeTransport : public WellobyTransport {
public:
    // A status per attempt, in order (0 throws, as a failed exchange); 200
    // once the script runs out.
    void script(std::vector<int> statuses) {
        std::lock_guard lock(m_mutex);
        m_script.assign(statuses.begin(), statuses.end());
    }
    // While held, every send waits.
    void hold(bool held) {
        {
            std::lock_guard lock(m_mutex);
            m_held = held;
        }
        m_changed.notify_all();
    }

    WellobyResponse send(const WellobyRequest& request) override {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_held; });
        m_requests.push_back(request);
        m_changed.notify_all();
        int status = 200;
        if (!m_script.empty()) {
            status = m_script.front();
            m_script.pop_front();
        }
        if (status == 0) {
            throw std::runtime_error("no connection");
        }
        return {status};
    }

    // Waits up to 5 s for `count` attempts; every attempt so far.
    std::vector<WellobyRequest> waitForRequests(size_t count) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5),
                           [&] { return m_requests.size() >= count; });
        return m_requests;
    }
    std::vector<nlohmann::json> batches() {
        std::lock_guard lock(m_mutex);
        std::vector<nlohmann::json> result;
        for (const WellobyRequest& request : m_requests) {
            result.push_back(nlohmann::json::parse(request.body));
        }
        return result;
    }
    size_t count() {
        std::lock_guard lock(m_mutex);
        return m_requests.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<int> m_script;
    bool m_held = false;
    std::vector<WellobyRequest> m_requests;
};

class ManualSleeper {
public:
    WellobySleep sleeper() {
        return [this](uint64_t nanoseconds, const WellobyTaskToken& token) {
            {
                std::lock_guard lock(m_mutex);
                m_requested.push_back(nanoseconds);
            }
            m_changed.notify_all();
            if (nanoseconds < WellobyClient::kFlushDelay) {
                return;  // a pause between attempts
            }
            std::unique_lock lock(m_mutex);
            const uint64_t generation = m_releases[nanoseconds];
            while (m_releases[nanoseconds] == generation && !token.isCancelled()) {
                m_changed.wait_for(lock, std::chrono::milliseconds(5));
            }
        };
    }
    // Ends every current wait of `nanoseconds`.
    void release(uint64_t nanoseconds) {
        {
            std::lock_guard lock(m_mutex);
            ++m_releases[nanoseconds];
        }
        m_changed.notify_all();
    }
    // How many sleeps of `nanoseconds` began; waits up to 5 s for `atLeast`.
    size_t waitForSleeps(uint64_t nanoseconds, size_t atLeast) {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::seconds(5),
                           [&] { return countLocked(nanoseconds) >= atLeast; });
        return countLocked(nanoseconds);
    }

private:
    size_t countLocked(uint64_t nanoseconds) const {
        size_t count = 0;
        for (uint64_t requested : m_requested) {
            count += requested == nanoseconds;
        }
        return count;
    }
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<uint64_t> m_requested;
    std::map<uint64_t, uint64_t> m_releases;
};

// A clock the test moves.
struct TestClock {
    std::atomic<int64_t> milliseconds{1'700'000'000'000};
    WellobyClock clock() {
        return [this] { return milliseconds.load(); };
    }
};

}  // namespace welloby::testing
