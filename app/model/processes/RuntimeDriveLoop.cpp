// SPDX-License-Identifier: MIT
// The runtime model's drive monitoring: the polling loop, polls from the
// pages, and one notice per new event.
#include <QPointer>
#include <cmath>

#include "diskcore/scan/DiskFormat.h"
#include "model/processes/RuntimeModel.h"
#include "model/schedule/ScanScheduleHost.h"

namespace zizarer {

// Polls the drives' free space on a worker, publishes each result on the model and turns new drive
// events into desktop notices. A restart takes a new generation number and polls at once; after a
// published poll an alarm is set, and its wake polls again or, when the user must be idle and is
// not, only sets the next alarm. Polls from the pages share pollDrives but carry no generation and
// set no alarm. Notices from both kinds of poll wait in one queue, and alerts go on only after the
// notification service grants permission.
std::optional<RuntimeNotice> RuntimeModel::notice(const diskcore::DriveSpaceEvent& event) {
    using Kind = diskcore::DriveSpaceEvent::Kind;
    RuntimeNotice notice;
    notice.identifier = event.id.text();
    notice.title = event.driveName + ": " + diskcore::DiskFormat::bytes(event.freeBytes, false) + " free";
    // Checked before the pressure, so a sudden drop gives a notice even on a drive whose pressure
    // is still normal.
    if (event.kind == Kind::spaceDropped) {
        notice.body = "Available space dropped by " + diskcore::DiskFormat::bytes(event.droppedBytes, false) +
                      ". Review drive activity in Zizarer.";
        return notice;
    }
    if (event.pressure == diskcore::DrivePressure::normal) {
        return std::nullopt;
    }
    notice.body = "Free space is now " + std::string(diskcore::toString(event.pressure)) +
                  ". Review your storage before choosing cleanup.";
    return notice;
}

// Cancels the running loop and starts a new one: baselines reset, a poll
// at once (whether monitoring is on or not), then one per interval while
// it is on.
void RuntimeModel::restartDriveMonitoring() {
    // Callbacks of the earlier loop keep their own number and compare it with this one: after a
    // restart from 4 to 5, a late result of loop 4 is dropped.
    const uint64_t generation = m_nextGeneration++;
    m_monitoringGeneration = generation;
    m_monitoringAlarm.reset();
    const auto current = [this, generation] { return generation == m_monitoringGeneration; };
    pollDrives(true, current, [this, generation] {
        if (m_monitoringEnabled) {
            scheduleMonitoring(generation);
        }
    });
}

void RuntimeModel::scheduleMonitoring(uint64_t generation) {
    // The setter keeps whatever number it is given, so the limit is applied here: 0 waits 60
    // seconds, 90 waits 3600.
    const int minutes = std::clamp(m_monitoringIntervalMinutes, 1, 60);
    m_monitoringAlarm = m_services.clock->after(minutes * 60.0, [this, generation] {
        // Queued, because the wake may replace m_monitoringAlarm, which must not happen inside
        // that alarm's own callback.
        QMetaObject::invokeMethod(this, [this, generation] { monitoringWake(generation); }, Qt::QueuedConnection);
    });
}

void RuntimeModel::monitoringWake(uint64_t generation) {
    if (generation != m_monitoringGeneration || !m_monitoringEnabled) {
        return;
    }
    // Checks again because it also runs after a poll, and the loop may have been restarted or
    // switched off meanwhile.
    const auto next = [this, generation] {
        if (generation == m_monitoringGeneration && m_monitoringEnabled) {
            scheduleMonitoring(generation);
        }
    };
    if (m_monitoringRequireIdle) {
        const std::optional<double> idle = idleTimeAvailable() ? m_idle->secondsSinceInput() : std::nullopt;
        const double needed = std::clamp(m_monitoringIdleMinutes, 1, 120) * 60.0;
        // An unknown idle time counts as not idle. With 10 minutes needed, 599 seconds skips this
        // poll and waits another interval; 600 polls.
        if (!idle || !std::isfinite(*idle) || *idle < needed) {
            next();
            return;
        }
    }
    pollDrives(false, [this, generation] { return generation == m_monitoringGeneration; }, next);
}

JobHandle RuntimeModel::refreshDrives() { return pollDrives(false, {}, {}); }

JobHandle RuntimeModel::pollDrives(bool resetBaselines, std::function<bool()> isCurrent,
                                   std::function<void()> then) {
    diskcore::CancellationToken token;
    JobHandle handle = m_jobs.run(
        [monitor = m_services.driveMonitor, settings = driveSettings(),
         resetBaselines](const diskcore::CancellationToken&) {
            if (resetBaselines) {
                monitor->resetBaselines();
            }
            return monitor->sample(settings);
        },
        [this, token, isCurrent, then = std::move(then)](JobOutcome<diskcore::DriveMonitorResult>& outcome) {
            if (token.isCancelled() || (isCurrent && !isCurrent()) || !outcome.value) {
                return;
            }
            diskcore::DriveMonitorResult& result = *outcome.value;
            m_driveHistory = std::move(result.history);
            m_driveWarning = std::move(result.persistenceError);
            // Read from the member, since result.history has just been moved from.
            m_widgetDrives = m_driveHistory.latest;
            emit drivesChanged();
            // Events that arrive while alerts are off are not queued for later.
            if (m_alertsEnabled && m_monitoringEnabled) {
                for (const diskcore::DriveSpaceEvent& event : result.newEvents) {
                    if (auto notice = RuntimeModel::notice(event)) {
                        m_noticeQueue.push_back(std::move(*notice));
                    }
                }
                postNextNotice();
            }
            if (then) {
                then();
            }
        },
        {}, token);
    return handle;
}

RuntimeNotices* RuntimeModel::notices() {
    if (!m_notices && m_services.notices) {
        m_notices = m_services.notices();
    }
    return m_notices.get();
}

// One notice at a time: the next goes out once the service answered.
void RuntimeModel::postNextNotice() {
    if (m_noticePosting || m_noticeQueue.empty()) {
        return;
    }
    RuntimeNotices* service = notices();
    if (!service) {
        // Without a service nothing could empty the queue, so it is dropped.
        m_noticeQueue.clear();
        return;
    }
    RuntimeNotice next = std::move(m_noticeQueue.front());
    m_noticeQueue.erase(m_noticeQueue.begin());
    // Set, with the notice already off the queue, before posting, so an answer given inside post
    // finds both up to date.
    m_noticePosting = true;
    service->post(next, [self = QPointer<RuntimeModel>(this)] {
        if (self) {
            self->m_noticePosting = false;
            self->postNextNotice();
        }
    });
}

void RuntimeModel::requestAlerts(bool enabled) {
    const auto setAlerts = [this](bool value, std::optional<std::string> note) {
        // Only a change is written, but settingsChanged goes out regardless, so a refused switch
        // can fall back on the page.
        if (value != m_alertsEnabled) {
            store(kAlertsKey, value);
        }
        m_alertsEnabled = value;
        m_alertsNote = std::move(note);
        emit settingsChanged();
    };
    if (!enabled) {
        setAlerts(false, std::nullopt);
        return;
    }
    RuntimeNotices* service = notices();
    if (!service) {
        setAlerts(false, std::string(kNoNoticeService));
        setError(std::string(kNoticesFailed));
        return;
    }
    service->requestPermission([self = QPointer<RuntimeModel>(this), setAlerts](std::optional<bool> granted) {
        // Must come before setAlerts, which holds a plain pointer to the model.
        if (!self) {
            return;
        }
        if (!granted) {
            setAlerts(false, std::string(kNoNoticeService));
            self->setError(std::string(kNoticesFailed));
            return;
        }
        setAlerts(*granted, *granted ? std::nullopt : std::optional<std::string>(kNoticesRefused));
    });
}

}  // namespace zizarer
