// SPDX-License-Identifier: MIT
// A host, an idle reading and a clock for the scheduler tests.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/DefaultsStore.h"
#include "model/schedule/ScanScheduleModel.h"

namespace zizarer::test {

// Gives the scheduler tests a host and an idle reading whose answers can be changed at any moment.
// The test and the FakeHost share one HostState, so the model can own the host while the test
// still sets its answers and reads what was asked of it. The queries return the fields as they
// stand; only beginScheduledScan() changes the state.
struct HostState {
    bool exists = true;
    std::optional<ScanScheduleHost::Scan> scan;
    bool busy = false;
    bool scanning = false;
    std::optional<std::string> message;
    std::optional<std::string> blockReason;
    std::optional<ScanScheduleHost::Candidate> candidate;
    bool beginAnswer = true;
    std::vector<std::string> begun;
};

class FakeHost final : public ScanScheduleHost {
public:
    explicit FakeHost(std::shared_ptr<HostState> state) : m_state(std::move(state)) {}
    bool exists() const override { return m_state->exists; }
    std::optional<Scan> scan() const override { return m_state->scan; }
    bool busy() const override { return m_state->busy; }
    bool isScanning() const override { return m_state->scanning; }
    std::optional<std::string> message() const override { return m_state->message; }
    std::optional<std::string> blockReason() override { return m_state->blockReason; }
    std::optional<Candidate> candidate() const override { return m_state->candidate; }
    bool beginScheduledScan(const std::string& path, bool) override {
        m_state->begun.push_back(path);
        // A refused start still has its path in `begun`, so that list counts attempts, while
        // `scanning` turns true only for an accepted one and stays so until a test clears it.
        if (m_state->beginAnswer) {
            m_state->scanning = true;
        }
        return m_state->beginAnswer;
    }

private:
    std::shared_ptr<HostState> m_state;
};

class FakeIdle final : public IdleReading {
public:
    // Empty until a test sets it: no reading, although isAvailable() says true.
    std::optional<double> seconds;
    std::optional<double> secondsSinceInput() override { return seconds; }
    bool isAvailable() const override { return true; }
};

}  // namespace zizarer::test
