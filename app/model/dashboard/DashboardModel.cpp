// SPDX-License-Identifier: MIT
#include "model/dashboard/DashboardModel.h"

#include <QTimer>

#include "diskcore/foundation/Paths.h"
#include "diskcore/monitoring/NVMeHealthReader.h"
#include "diskcore/volumes/SystemInventory.h"
#include "model/AppLog.h"
#include "model/dashboard/DashboardModule.h"

namespace zizarer {

namespace metrics = diskcore::StorageDashboardMetrics;

namespace {

// Holds the callback itself, so dropping a pending call means both stopping the timer and clearing
// m_fire.
class QtSamplingTimer final : public SamplingTimer {
public:
    QtSamplingTimer() {
        m_timer.setSingleShot(true);
        // Qt's default coarse timer may be off by about 5 %, which is 100 ms on a 2000 ms pause.
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            // Moved out before the call, so a start() made from inside it stores its callback
            // without replacing the function that is running.
            if (auto fire = std::move(m_fire)) {
                fire();
            }
        });
    }
    void start(std::chrono::milliseconds pause, std::function<void()> fire) override {
        m_fire = std::move(fire);
        m_timer.start(pause);
    }
    void stop() override {
        m_timer.stop();
        m_fire = nullptr;
    }

private:
    QTimer m_timer;
    std::function<void()> m_fire;
};

}  // namespace

// The ticket owns the loop; the job and timer callbacks hold weak references. A strong one in the
// timer callback would form a cycle, because the loop owns the timer.
struct SamplingTicket::Loop {
    // Null once the model is gone, so a ticket that outlives it can still be cancelled.
    QPointer<DashboardModel> model;
    // The loop owns the published rates only while this equals the model's m_samplingVersion.
    uint64_t generation = 0;
    DashboardModel::IOReading probe;
    std::chrono::milliseconds interval{0};
    std::unique_ptr<SamplingTimer> timer;
    std::optional<metrics::IOSample> previous;
    JobHandle reading;
    bool cancelled = false;
    bool ended = false;
};

std::unique_ptr<SamplingTimer> SamplingTimer::qt() {
    return std::make_unique<QtSamplingTimer>();
}

SamplingTicket::~SamplingTicket() {
    cancel();
}

void SamplingTicket::cancel() {
    if (!m_loop || m_loop->cancelled) {
        return;
    }
    // Set before endLoop(), whose signal may lead a listener back into cancel(); that second call
    // then returns at once.
    m_loop->cancelled = true;
    m_loop->reading.cancel();
    m_loop->timer->stop();
    if (m_loop->model) {
        m_loop->model->endLoop(*m_loop);
    }
}

bool SamplingTicket::isCancelled() const {
    return !m_loop || m_loop->cancelled;
}

DashboardModel::Collectors DashboardModel::Collectors::standard() {
    return {[] { return diskcore::SystemInventory::collect(); },
            [] { return diskcore::NVMeHealthReader::collect(); }};
}

DashboardModel::DashboardModel(Collectors collectors, QObject* parent)
    : QObject(parent), m_collectors(std::move(collectors)), m_jobs(this, 4) {}

DashboardModel::~DashboardModel() {
    // Ends the work while the members its completions write to still exist.
    m_jobs.shutdown();
}

void DashboardModel::refresh() {
    if (m_collection.loading) {
        return;
    }
    m_collection.loading = true;
    emit loadingChanged();
    m_jobs.run(
        [collectors = m_collectors](const diskcore::CancellationToken&) {
            Collection collected;
            collected.report =
                std::make_shared<const diskcore::SystemStorageReport>(collectors.report());
            collected.health = collectors.health();
            return collected;
        },
        [this](JobOutcome<Collection>& outcome) {
            if (outcome.value) {
                // A listener to reportChanged still sees the previous health; healthChanged
                // follows once that is replaced.
                m_collection.value.report = std::move(outcome.value->report);
                emit reportChanged();
                m_collection.value.health = std::move(outcome.value->health);
                emit healthChanged();
            } else if (outcome.error) {
                // The collectors bound their own failures; anything else
                // leaves the last report on show.
                logFailure(lcDashboard, "Could not collect the storage report", outcome.error);
            }
            // Reached after a failure too; otherwise the guard at the top would drop every later
            // refresh.
            m_collection.loading = false;
            emit loadingChanged();
        });
}

// The caller must keep the ticket: dropping it cancels the loop.
std::unique_ptr<SamplingTicket> DashboardModel::sampleWhileVisible(
    IOReading probe, std::chrono::milliseconds interval, std::unique_ptr<SamplingTimer> timer) {
    auto loop = std::make_shared<SamplingTicket::Loop>();
    loop->model = this;
    // Makes older loops stale without touching them: if the version was 4, this loop gets 5, and
    // the loop holding 4 drops its next sample.
    loop->generation = ++m_samplingVersion;
    loop->probe = std::move(probe);
    loop->interval = interval;
    loop->timer = std::move(timer);
    auto ticket = std::unique_ptr<SamplingTicket>(new SamplingTicket);
    ticket->m_loop = loop;
    setIORates(metrics::IORates::waiting());
    readNext(loop);
    return ticket;
}

// Runs one step: read on a worker, publish, pause, then call itself again. The pause begins after
// the reading ends, so readings of one loop don't overlap; a 300 ms reading with a 2000 ms
// interval starts about every 2300 ms.
void DashboardModel::readNext(const std::shared_ptr<SamplingTicket::Loop>& loop) {
    std::weak_ptr<SamplingTicket::Loop> weak = loop;
    loop->reading = m_jobs.run(
        [probe = loop->probe](const diskcore::CancellationToken&) { return probe(); },
        [this, weak](JobOutcome<metrics::IOSample>& outcome) {
            auto loop = weak.lock();
            if (!loop || loop->cancelled || loop->generation != m_samplingVersion) {
                return;  // cancelled or superseded: the sample is dropped
            }
            // A failed reading keeps the rates and the previous sample, and the loop goes on. If
            // the reading at 2 s fails, the one at 4 s is compared with that from 0 s.
            if (outcome.value) {
                setIORates(metrics::ioRates(loop->previous, *outcome.value));
                loop->previous = std::move(*outcome.value);
            }
            loop->timer->start(loop->interval, [weak] {
                auto loop = weak.lock();
                // Checked again because a newer loop may have started during the pause, and that
                // doesn't stop this timer.
                if (loop && loop->model && !loop->cancelled &&
                    loop->generation == loop->model->m_samplingVersion) {
                    loop->model->readNext(loop);
                }
            });
        });
}

void DashboardModel::endLoop(SamplingTicket::Loop& loop) {
    if (loop.ended) {
        return;
    }
    loop.ended = true;
    // A superseded loop must not reset the rates its successor publishes.
    if (loop.generation == m_samplingVersion) {
        setIORates(metrics::IORates::waiting());
    }
}

void DashboardModel::setIORates(metrics::IORates rates) {
    m_ioRates = std::move(rates);
    emit ioRatesChanged();
}

std::string DashboardModel::userCachesFolder() {
    // A relative value such as "cache" is ignored, as is an empty one.
    if (auto cache = diskcore::paths::environmentVariable("XDG_CACHE_HOME");
        cache && !cache->empty() && cache->front() == '/') {
        return *cache;
    }
    return diskcore::paths::appending(diskcore::paths::homeDirectory(), ".cache");
}

diskcore::StorageScoreScope DashboardModel::scopedScore(const diskcore::SystemStorageReport& report) {
    return diskcore::StorageScoreScope::of(report);
}

// The result points into `health`, so it is valid only while that vector is unchanged. An `index`
// out of range throws.
const diskcore::NVMeHealthInfo* DashboardModel::healthFor(
    const std::vector<diskcore::StorageDeviceInfo>& devices, size_t index,
    const std::vector<diskcore::NVMeHealthInfo>& health) {
    const diskcore::StorageDeviceInfo& device = devices.at(index);
    // Two empty kernel names would compare equal and match unrelated drives.
    if (!device.kernelName.empty()) {
        for (const diskcore::NVMeHealthInfo& record : health) {
            if (record.kernelName == device.kernelName) {
                return &record;
            }
        }
    }
    // Disk images don't count as rivals: a drive and an image sharing a product name still allow
    // the match by name.
    for (size_t other = 0; other < devices.size(); ++other) {
        if (other != index && !devices[other].isDiskImage &&
            devices[other].productName == device.productName) {
            return nullptr;  // two drives of one model: a name proves nothing
        }
    }
    const diskcore::NVMeHealthInfo* found = nullptr;
    for (const diskcore::NVMeHealthInfo& record : health) {
        if (record.deviceName != device.productName) {
            continue;
        }
        // Equal kernel names already returned above, so two filled ones differ here.
        if (!record.kernelName.empty() && !device.kernelName.empty()) {
            continue;  // both named, and not alike: another drive's record
        }
        // Two records fit equally well, so neither is chosen.
        if (found) {
            return nullptr;
        }
        found = &record;
    }
    return found;
}

}  // namespace zizarer
