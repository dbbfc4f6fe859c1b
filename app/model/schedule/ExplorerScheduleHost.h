// SPDX-License-Identifier: MIT
// The explorer model as the scheduler's host.
#pragma once

#include <QPointer>
#include <functional>
#include <memory>

#include "model/FeatureHost.h"
#include "model/schedule/ScanScheduleHost.h"

namespace zizarer {

// Reads and calls the explorer model while it lives (held weakly).
class ExplorerScheduleHost final : public ScanScheduleHost {
public:
    explicit ExplorerScheduleHost(FeatureHost* explorer);
    bool exists() const override;
    std::optional<Scan> scan() const override;
    bool busy() const override;
    bool isScanning() const override;
    std::optional<std::string> message() const override;
    std::optional<std::string> blockReason() override;
    std::optional<Candidate> candidate() const override;
    // Starts a background scan of `path` unless the explorer's schedule
    // block reason holds it back or the owner excluded it; true when it runs.
    bool beginScheduledScan(const std::string& path, bool allowProtectedFolder) override;

    // The idle reading every scheduler made for the explorer model uses;
    // the shell installs the desktop's. Without one, idle time is unknown.
    using IdleFactory = std::function<std::shared_ptr<IdleReading>()>;
    static void setIdleFactory(IdleFactory factory);
    static std::shared_ptr<IdleReading> makeIdleReading();

private:
    QPointer<FeatureHost> m_explorer;
};

}  // namespace zizarer
