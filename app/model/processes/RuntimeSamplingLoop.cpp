// SPDX-License-Identifier: MIT
// The runtime model's process sampling: counted consumers, one loop while
// any is registered, and the widget's drive list.
#include <QMetaObject>
#include <cmath>

#include "model/processes/RuntimeModel.h"

namespace zizarer {

RuntimeModel::View RuntimeModel::makeView(const Snapshot& snapshot, const diskcore::RuntimeProcessHistory& history,
                                          const ViewChoices& choices) {
    auto groups = std::make_shared<const Groups>(
        snapshot ? RuntimeGroupList::make(snapshot->processes, choices.grouping, choices.search, choices.sort)
                 : Groups{});
    auto heat = RuntimeGroupList::heatRows(*groups, history, choices.scale, kHeatRows);
    auto tiles = RuntimeGroupList::memoryTiles(*groups, kMemoryTiles);
    return {std::move(groups), std::move(heat), std::move(tiles)};
}

// One sample on a worker: the history frame appended to a copy of the
// published history (the copy shares its frames), and the rows made for the
// current choices. `after` runs on the interface thread once it is
// published, while `isCurrent` answers true.
void RuntimeModel::takeSample(bool reset, std::function<void()> after, std::function<bool()> isCurrent) {
    m_jobs.run(
        [sampler = m_services.sampler, reset, base = m_history,
         choices = viewChoices()](const diskcore::CancellationToken&) {
            if (reset) {
                sampler->reset();
            }
            SampleResult result;
            result.snapshot = std::make_shared<const diskcore::RuntimeSnapshot>(sampler->sample());
            auto next = std::make_shared<diskcore::RuntimeProcessHistory>(*base);
            next->append(result.snapshot->timestamp, result.snapshot->logicalCoreCount, result.snapshot->processes);
            result.history = std::move(next);
            result.view = makeView(result.snapshot, *result.history, choices);
            result.base = base;
            result.choices = choices;
            return result;
        },
        [this, after = std::move(after)](JobOutcome<SampleResult>& outcome) {
            if (outcome.value) {
                publishSample(*outcome.value);
                if (after) {
                    after();
                }
            }
        },
        std::move(isCurrent));
}

double RuntimeModel::samplingPause(double interval) {
    if (std::isnan(interval)) {
        return 10;
    }
    return std::max(1.0, std::min(interval, 10.0));
}

void RuntimeModel::startConsumer(const std::string& name) {
    const bool added = m_consumers.insert(name).second;
    if (added) {
        emit consumersChanged();
    }
    if (m_samplingGeneration != 0) {
        return;
    }
    if (!std::exchange(m_iconsRequested, true)) {
        m_jobs.run(
            [](const diskcore::CancellationToken&) {
                return std::make_shared<const DesktopEntryIcons>(
                    DesktopEntryIcons::read(DesktopEntryIcons::standardFolders()));
            },
            [this](JobOutcome<std::shared_ptr<const DesktopEntryIcons>>& outcome) {
                if (outcome.value) {
                    m_icons = std::move(*outcome.value);
                    emit iconsChanged();
                }
            });
    }
    m_history = std::make_shared<const diskcore::RuntimeProcessHistory>(kHistoryLimit);
    emit snapshotChanged();
    m_samplingGeneration = m_nextGeneration++;
    m_resetPending = true;
    samplingStep(m_samplingGeneration);
}

void RuntimeModel::stopConsumer(const std::string& name) {
    if (m_consumers.erase(name) == 0) {
        return;
    }
    emit consumersChanged();
    if (m_consumers.empty()) {
        m_samplingGeneration = 0;
        m_samplingAlarm.reset();
    }
}

// One turn of the loop: a sample unless paused, the widget's drives when
// they are due, then the pause.
void RuntimeModel::samplingStep(uint64_t generation) {
    if (generation != m_samplingGeneration) {
        return;
    }
    const auto widgetDrivesWhenDue = [this] {
        if (!hasConsumer("widget")) {
            return;
        }
        const double uptime = m_services.clock->uptime();
        if ((!m_lastDrivePollUptime && uptime >= 10) ||
            (m_lastDrivePollUptime && uptime - *m_lastDrivePollUptime >= 10)) {
            refreshWidgetDrives();
        }
    };
    if (m_paused) {
        widgetDrivesWhenDue();
        scheduleSampling(generation);
        return;
    }
    takeSample(
        std::exchange(m_resetPending, false),
        [this, generation, widgetDrivesWhenDue] {
            widgetDrivesWhenDue();
            scheduleSampling(generation);
        },
        [this, generation] { return generation == m_samplingGeneration; });
}

void RuntimeModel::scheduleSampling(uint64_t generation) {
    m_samplingAlarm = m_services.clock->after(samplingPause(m_interval), [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] { samplingStep(generation); }, Qt::QueuedConnection);
    });
}

// Takes a sample's history and rows. When the history changed meanwhile
// (emptied by a restart, or another sample published first) the frame is
// appended here to what is current instead; when the choices changed, the
// rows are made again.
void RuntimeModel::publishSample(SampleResult& result) {
    m_snapshot = result.snapshot;
    const bool sameHistory = result.base == m_history;
    if (sameHistory) {
        m_history = std::move(result.history);
    } else {
        auto next = std::make_shared<diskcore::RuntimeProcessHistory>(*m_history);
        next->append(m_snapshot->timestamp, m_snapshot->logicalCoreCount, m_snapshot->processes);
        m_history = std::move(next);
    }
    emit snapshotChanged();
    if (sameHistory && result.choices == viewChoices()) {
        publishView(std::move(result.view));
    } else {
        regroup();
    }
}

void RuntimeModel::refresh() { takeSample(false, {}, {}); }

void RuntimeModel::setPaused(bool value) {
    if (value == m_paused) {
        return;
    }
    m_paused = value;
    if (!value) {
        m_history = std::make_shared<const diskcore::RuntimeProcessHistory>(kHistoryLimit);
        m_resetPending = true;
        emit snapshotChanged();
    }
    emit pausedChanged();
}

std::optional<std::string> RuntimeModel::iconName(const std::string& executablePath) const {
    return m_icons ? m_icons->iconFor(executablePath) : std::nullopt;
}

void RuntimeModel::refreshWidgetDrives() {
    m_jobs.run([read = m_services.readCapacities](const diskcore::CancellationToken&) { return read(); },
               [this](JobOutcome<std::vector<diskcore::DriveCapacity>>& outcome) {
                   if (!outcome.value) {
                       return;
                   }
                   m_widgetDrives = std::move(*outcome.value);
                   m_lastDrivePollUptime = m_services.clock->uptime();
                   emit drivesChanged();
               });
}

}  // namespace zizarer
