// SPDX-License-Identifier: MIT
// A clock that jumps, a credential store in memory and a scripted host.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "agentbridge/security/AgentSecurity.h"
#include "zizarermcp/Clock.h"
#include "zizarermcp/CredentialStore.h"

namespace zizarermcp::testing {

// Every sleep moves the time on at once (and yields a moment of real time so
// other threads run).
class FakeClock final : public Clock {
public:
    TimePoint now() override { return TimePoint(std::chrono::milliseconds(m_ms.load())); }
    void sleepFor(std::chrono::milliseconds duration) override {
        // The time moves before the hook runs, so now() inside the hook already includes this
        // sleep.
        m_ms += duration.count();
        std::function<void()> hook;
        {
            std::lock_guard guard(m_hookLock);
            if (m_hookThread == std::this_thread::get_id()) {
                // Only a sleep of the thread that registered the hook takes it, and the exchange
                // empties the slot so that it runs once.
                hook = std::exchange(m_hook, nullptr);
            }
        }
        // Called after the lock is released, so the hook may itself sleep or register another hook
        // without deadlocking on m_hookLock.
        if (hook) {
            hook();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Runs `hook` once, at the next sleep of the calling thread.
    void atNextSleepOfThisThread(std::function<void()> hook) {
        // There is one slot for all threads: registering again before the sleep replaces the
        // earlier hook, whichever thread set it.
        std::lock_guard guard(m_hookLock);
        m_hook = std::move(hook);
        m_hookThread = std::this_thread::get_id();
    }
    // Includes the starting value of m_ms: after one sleepFor(500ms) it returns 1'000'000'000'500
    // ms. Subtract two readings to get a duration.
    std::chrono::milliseconds elapsed() const { return std::chrono::milliseconds(m_ms.load()); }

private:
    std::atomic<int64_t> m_ms{1'000'000'000'000};
    std::mutex m_hookLock;
    std::function<void()> m_hook;
    std::thread::id m_hookThread;
};

class MemoryStore final : public CredentialStore {
public:
    std::optional<std::string> read(const std::string& account) override {
        std::lock_guard guard(m_lock);
        // Counted before the failure check, so failed attempts are included.
        ++reads;
        if (failReads) {
            throw agentbridge::AgentSecurity::failure("The keyring is unavailable.");
        }
        auto it = items.find(account);
        return it == items.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void write(const std::string& account, const std::string& token) override {
        std::lock_guard guard(m_lock);
        if (failWrites) {
            throw agentbridge::AgentSecurity::failure("Cannot save the approval in the keyring.");
        }
        items[account] = token;
    }
    void remove(const std::string& account) override {
        std::lock_guard guard(m_lock);
        items.erase(account);
    }
    // The failure flags do not affect this method or remove(); it reports success even when the
    // store was empty.
    bool forgetAll() override {
        std::lock_guard guard(m_lock);
        items.clear();
        return true;
    }
    // Returns a copy made under the lock, so a test can inspect it while other threads keep
    // writing.
    std::map<std::string, std::string> snapshot() {
        std::lock_guard guard(m_lock);
        return items;
    }

    // The methods hold m_lock around these fields, but direct access does not, so touch them only
    // while no other thread uses the store.
    std::map<std::string, std::string> items;
    bool failReads = false;
    bool failWrites = false;
    int reads = 0;

private:
    std::mutex m_lock;
};

}  // namespace zizarermcp::testing
