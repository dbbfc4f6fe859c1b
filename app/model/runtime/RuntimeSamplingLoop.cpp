// SPDX-License-Identifier: MIT
// The runtime model's process sampling: counted consumers, one loop while
// any is registered, and the widget's drive list.
#include <QMetaObject>
#include <cmath>

#include "model/runtime/RuntimeGroupList.h"
#include "model/runtime/RuntimeModel.h"

namespace zizarer {

namespace {

// What one sample job hands back: the sample and the list rows made from it.
struct SampleResult {
    RuntimeModel::Snapshot snapshot;
    RuntimeModel::Groups groups;
};

// One sample and the list rows made from it for `grouping`, `search` and
// `sort`, on a worker of `jobs`; `publish` runs with it on the interface
// thread while `isCurrent` answers true.
void takeSample(BackgroundJobs& jobs, std::shared_ptr<RuntimeSampling> sampler, bool reset,
                diskcore::RuntimeProcessGrouping grouping, std::string search, RuntimeSort sort,
                std::function<void(SampleResult&)> publish, std::function<bool()> isCurrent) {
    jobs.run(
        [sampler = std::move(sampler), reset, grouping, search = std::move(search),
         sort](const diskcore::CancellationToken&) {
            if (reset) {
                sampler->reset();
            }
            auto snapshot = std::make_shared<const diskcore::RuntimeSnapshot>(sampler->sample());
            // Grouping, searching and sorting happen here too, so the interface thread only swaps
            // in finished rows.
            RuntimeModel::Groups groups = RuntimeGroupList::make(snapshot->processes, grouping, search, sort);
            return SampleResult{std::move(snapshot), std::move(groups)};
        },
        [publish = std::move(publish)](JobOutcome<SampleResult>& outcome) {
            if (outcome.value) {
                publish(*outcome.value);
            }
        },
        std::move(isCurrent));
}

}  // namespace

// Clamps the pause to 1 through 10: 0.2 gives 1, 4 gives 4, 30 gives 10. NaN needs its own branch,
// because it fails both comparisons and would otherwise come out as 1.
double RuntimeModel::samplingPause(double interval) {
    if (std::isnan(interval)) {
        return 10;
    }
    return std::max(1.0, std::min(interval, 10.0));
}

// Names form a set, so adding one twice counts once and a single stopConsumer() removes it. A loop
// already running is shared; a new one starts only when none runs.
void RuntimeModel::startConsumer(const std::string& name) {
    const bool added = m_consumers.insert(name).second;
    if (added) {
        emit consumersChanged();
    }
    if (m_samplingGeneration != 0) {
        return;
    }
    // The flag is set before the job starts, so the icons are requested once per model, however
    // often the loop restarts.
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
    m_history.removeAll();
    emit snapshotChanged();
    // Each loop gets its own number, and 0 means none runs. If loop 3 stops with a sample under
    // way and loop 4 starts, the late result still carries 3 and is dropped.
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
        // Clearing the number drops a sample still on a worker and a step already queued; dropping
        // the alarm alone would stop neither.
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
        // Counted from the last successful read: after one at uptime 42, a step at 50 skips and
        // one at 52 reads. Before the first read the uptime itself must reach 10.
        if ((!m_lastDrivePollUptime && uptime >= 10) ||
            (m_lastDrivePollUptime && uptime - *m_lastDrivePollUptime >= 10)) {
            refreshWidgetDrives();
        }
    };
    // A paused loop keeps turning, so the widget's drives stay current and sampling resumes
    // without a restart.
    if (m_paused) {
        widgetDrivesWhenDue();
        scheduleSampling(generation);
        return;
    }
    takeSample(
        m_jobs, m_services.sampler, std::exchange(m_resetPending, false), m_grouping, m_search, m_sort,
        [this, generation, widgetDrivesWhenDue, grouping = m_grouping, search = m_search,
         sort = m_sort](SampleResult& result) {
            // The view may change while the worker runs. Rows made for the old one are discarded,
            // and regroup() runs once the new snapshot is in place.
            const bool sameView = grouping == m_grouping && search == m_search && sort == m_sort;
            publishSample(result.snapshot, sameView ? std::move(result.groups) : Groups{});
            if (!sameView) {
                regroup();
            }
            widgetDrivesWhenDue();
            scheduleSampling(generation);
        },
        [this, generation] { return generation == m_samplingGeneration; });
}

void RuntimeModel::scheduleSampling(uint64_t generation) {
    // The step is posted rather than called, so it never replaces the alarm from inside the
    // alarm's own callback. It can outlive the alarm, hence the generation check in
    // samplingStep().
    m_samplingAlarm = m_services.clock->after(samplingPause(m_interval), [this, generation] {
        QMetaObject::invokeMethod(this, [this, generation] { samplingStep(generation); }, Qt::QueuedConnection);
    });
}

void RuntimeModel::publishSample(const Snapshot& snapshot, Groups groups) {
    m_snapshot = snapshot;
    m_history.append(snapshot->timestamp, snapshot->logicalCoreCount, snapshot->processes);
    ++m_groupsGeneration;  // a list still being made is older than this one
    m_visibleGroups = std::move(groups);
    // Snapshot, history and rows are all in place before the first signal, so a slot never sees
    // rows of an older sample.
    emit snapshotChanged();
    emit groupsChanged();
}

// Works outside the loop: it samples even when paused or without consumers, schedules nothing, and
// leaves a pending reset to the loop.
void RuntimeModel::refresh() {
    takeSample(m_jobs, m_services.sampler, false, m_grouping, m_search, m_sort,
               [this, grouping = m_grouping, search = m_search, sort = m_sort](SampleResult& result) {
                   const bool sameView = grouping == m_grouping && search == m_search && sort == m_sort;
                   publishSample(result.snapshot, sameView ? std::move(result.groups) : Groups{});
                   if (!sameView) {
                       regroup();
                   }
               },
               {});
}

void RuntimeModel::setPaused(bool value) {
    if (value == m_paused) {
        return;
    }
    m_paused = value;
    if (!value) {
        m_history.removeAll();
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
                   // A failed read keeps the old list and the old time, so the next step tries
                   // again.
                   if (!outcome.value) {
                       return;
                   }
                   m_widgetDrives = std::move(*outcome.value);
                   m_lastDrivePollUptime = m_services.clock->uptime();
                   emit drivesChanged();
               });
}

}  // namespace zizarer
