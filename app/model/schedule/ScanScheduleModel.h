// SPDX-License-Identifier: MIT
// Recurring full scans of one approved folder while the application runs.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/FeatureHost.h"
#include "model/schedule/ScanScheduleHost.h"
#include "model/schedule/ScanSchedulePolicy.h"
#include "model/schedule/ScanScheduleRecord.h"

namespace diskcore {
class DefaultsStore;
}

namespace zizarer {

// Every 30 seconds it takes one step (tick): it records the end of a
// scheduled scan it started, applies the optional idle gate, decides
// whether a scan is due, checks that the approved folder is still the same
// folder (path, device, inode) and asks the explorer model to start an
// ordinary background scan. The record is loaded once at creation and saved
// after every change. Interface thread only.
class ScanScheduleModel : public QObject {
    Q_OBJECT

public:
    using Clock = std::function<diskcore::Date()>;
    static constexpr int kStepMilliseconds = 30'000;

    // The explorer model's scheduler: its host is `explorer` (held weakly),
    // the clock the system's, the idle reading the desktop's.
    ScanScheduleModel(FeatureHost* explorer, diskcore::DefaultsStore& defaults, QObject* parent = nullptr);
    // For tests and tools: any host, clock and idle reading (all kept).
    ScanScheduleModel(std::unique_ptr<ScanScheduleHost> host, diskcore::DefaultsStore& defaults, Clock clock,
                      std::shared_ptr<IdleReading> idle, QObject* parent = nullptr);
    ~ScanScheduleModel() override;

    FeatureHost* explorer() const { return m_explorer.data(); }
    diskcore::DefaultsStore& defaults() const { return m_defaults; }

    bool enabled() const { return m_record.enabled; }
    ScanScheduleInterval interval() const { return m_record.interval; }
    bool requireIdle() const { return m_record.requireIdle.value_or(false); }
    int idleMinutes() const;
    std::optional<std::string> approvedPath() const;
    const std::optional<diskcore::Date>& nextRun() const { return m_record.nextRun; }
    const std::optional<diskcore::Date>& lastRun() const { return m_record.lastRun; }
    const std::optional<std::string>& lastResult() const { return m_record.lastResult; }
    const std::string& status() const { return m_status; }
    const ScanScheduleRecord& record() const { return m_record; }
    bool idleAvailable() const { return m_idle && m_idle->isAvailable(); }
    bool isLoopRunning() const { return m_timer != nullptr; }
    bool isInFlight() const { return m_inFlight.has_value(); }

    void start();
    void tick(diskcore::Date now);
    void setEnabled(bool enabled);
    void setInterval(ScanScheduleInterval interval);
    void setRequireIdle(bool requireIdle);
    void setIdleMinutes(int minutes);
    void approveCurrentFolder();
    void forgetFolder();

    // Device and inode of the directory at `path` (lstat; a link is not a
    // directory). Throws EngineError "ScanSchedule" otherwise.
    static std::pair<uint64_t, uint64_t> identity(const std::string& path);

signals:
    // After every change of the published state (status included).
    void changed();

private:
    struct InFlight {
        std::string root;
        std::optional<diskcore::Date> previousScan;
        diskcore::Date requestedAt;
    };

    void load();
    void persist();
    void publish() { emit changed(); }
    void stop();
    void recordEnd(diskcore::Date now);
    void startScheduledScan(diskcore::Date now);
    void pause(const std::string& description);
    void setStatus(std::string status);

    QPointer<FeatureHost> m_explorer;
    std::unique_ptr<ScanScheduleHost> m_host;
    diskcore::DefaultsStore& m_defaults;
    Clock m_clock;
    std::shared_ptr<IdleReading> m_idle;
    ScanScheduleRecord m_record;
    std::unique_ptr<QTimer> m_timer;
    std::optional<InFlight> m_inFlight;
    std::string m_status = "Recurring scans are off.";
};

}  // namespace zizarer
