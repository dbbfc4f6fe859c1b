// SPDX-License-Identifier: MIT
// The state behind the Dashboard: the last system storage report, the NVMe
// health of the drives that answered, and live I/O rates sampled only while
// a Dashboard can be seen.
#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/monitoring/NVMeHealthInfo.h"
#include "diskcore/monitoring/StorageIOSampling.h"
#include "diskcore/monitoring/StorageReadinessScore.h"
#include "diskcore/monitoring/SystemStorageReport.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"

namespace zizarer {

// The pause between two readings of a sampling loop: a single-shot timer.
// The default is a QTimer; tests step a manual one.
class SamplingTimer {
public:
    virtual ~SamplingTimer() = default;
    // Calls `fire` once on the interface thread after `pause`, replacing a
    // pending call.
    virtual void start(std::chrono::milliseconds pause, std::function<void()> fire) = 0;
    // Drops the pending call, if any.
    virtual void stop() = 0;
    static std::unique_ptr<SamplingTimer> qt();
};

class DashboardModel;

// One running sampling loop. Cancelling it (or destroying it) ends the loop
// at its next step; the loop then sets the rates back to waiting if it
// still owns them. Interface thread only.
class SamplingTicket {
public:
    ~SamplingTicket();
    void cancel();
    bool isCancelled() const;

private:
    friend class DashboardModel;
    struct Loop;
    std::shared_ptr<Loop> m_loop;
};

// Made by the dashboard module with the session, for the whole run. Interface thread only; the
// collections and the counter readings run on its own workers and publish
// back here. Destroying it cancels and waits for them.
class DashboardModel : public QObject {
    Q_OBJECT
public:
    using IOReading = std::function<diskcore::StorageDashboardMetrics::IOSample()>;
    // What a refresh collects; both run on a worker and never fail.
    struct Collectors {
        std::function<diskcore::SystemStorageReport()> report;
        std::function<std::vector<diskcore::NVMeHealthInfo>()> health;
        // SystemInventory::collect and NVMeHealthReader::collect.
        static Collectors standard();
    };
    static constexpr std::chrono::milliseconds kSampleInterval{2000};

    explicit DashboardModel(Collectors collectors = Collectors::standard(),
                            QObject* parent = nullptr);
    ~DashboardModel() override;

    // Null until the first refresh publishes; afterwards only replaced.
    const std::shared_ptr<const diskcore::SystemStorageReport>& report() const { return m_collection.value.report; }
    const std::vector<diskcore::NVMeHealthInfo>& health() const { return m_collection.value.health; }
    bool loading() const { return m_collection.loading; }
    const diskcore::StorageDashboardMetrics::IORates& ioRates() const { return m_ioRates; }

    // Collects a report and the NVMe health on a worker, unless a collection
    // runs (then the request is dropped). Publishes report, health, then
    // loading false. No time limit: each collector bounds its own waits.
    void refresh();

    // Starts a loop that reads `probe` on a worker, publishes the rates
    // against the previous reading, waits `interval` on `timer` after each
    // reading and reads again. A newer loop on this model supersedes it (it
    // ends without touching the rates). The first rates of every loop are
    // waiting; measured ones come with its second reading.
    std::unique_ptr<SamplingTicket> sampleWhileVisible(IOReading probe,
                                                       std::chrono::milliseconds interval,
                                                       std::unique_ptr<SamplingTimer> timer);

    // The folder "scan user caches" scans: $XDG_CACHE_HOME when absolute,
    // else ~/.cache. Reads the environment.
    static std::string userCachesFolder();

    // The readiness score of the report's start-up scope and its label.
    static diskcore::StorageScoreScope scopedScore(const diskcore::SystemStorageReport& report);

    // The health record of `devices[index]` when it is surely that drive's:
    // by kernel name where both carry one, else by product name when no
    // other listed drive has that name and exactly one record does. Null
    // otherwise. Pure.
    static const diskcore::NVMeHealthInfo* healthFor(
        const std::vector<diskcore::StorageDeviceInfo>& devices, size_t index,
        const std::vector<diskcore::NVMeHealthInfo>& health);

signals:
    void reportChanged();
    void healthChanged();
    void loadingChanged();
    void ioRatesChanged();

private:
    friend class SamplingTicket;
    void readNext(const std::shared_ptr<SamplingTicket::Loop>& loop);
    void endLoop(SamplingTicket::Loop& loop);
    void setIORates(diskcore::StorageDashboardMetrics::IORates rates);

    // What one refresh collects.
    struct Collection {
        std::shared_ptr<const diskcore::SystemStorageReport> report;
        std::vector<diskcore::NVMeHealthInfo> health;
    };

    Collectors m_collectors;
    Loadable<Collection> m_collection;
    diskcore::StorageDashboardMetrics::IORates m_ioRates =
        diskcore::StorageDashboardMetrics::IORates::waiting();
    uint64_t m_samplingVersion = 0;
    BackgroundJobs m_jobs;
};

}  // namespace zizarer
