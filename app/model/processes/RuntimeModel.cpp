// SPDX-License-Identifier: MIT
// Construction, settings, view choices and ending processes. The sampling
// loop is in RuntimeSamplingLoop.cpp, drive monitoring in RuntimeDriveLoop.cpp.
#include "model/processes/RuntimeModel.h"

#include <QMetaObject>
#include <QPointer>
#include <cmath>

#include "diskcore/foundation/Error.h"
#include "model/AppLog.h"
#include "model/SettingWrite.h"
#include "model/schedule/ScanScheduleHost.h"
#include "model/processes/ProcessesModule.h"

namespace zizarer {

namespace {

// A whole number stored under the key (5 or 5.0), else nothing.
std::optional<int64_t> wholeNumber(const diskcore::DefaultsStore& defaults, const char* key) {
    const auto value = defaults.value(key);
    if (!value || !value->is_number()) {
        return std::nullopt;
    }
    // Integers are read directly, as a detour through double would round very large ones.
    if (value->is_number_integer()) {
        return value->get<int64_t>();
    }
    const double number = value->get<double>();
    // 5.5 and infinite values give nothing. The bound keeps the conversion below within the range
    // of int64_t, outside of which its result is undefined.
    if (!std::isfinite(number) || std::trunc(number) != number || std::fabs(number) > 1e15) {
        return std::nullopt;
    }
    return static_cast<int64_t>(number);
}

int clampedMinutes(std::optional<int64_t> stored, int fallback, int upper) {
    // The fallback is only for a missing or unusable value; one out of range moves to the nearest
    // limit, so with an upper limit of 60 a stored 0 gives 1 and 500 gives 60. Limiting before
    // narrowing to int keeps huge numbers from wrapping into the range.
    const int64_t value = stored.value_or(fallback);
    return static_cast<int>(std::clamp<int64_t>(value, 1, upper));
}

}  // namespace

// The history and the group list start as empty objects rather than null, because their accessors
// dereference them without a check.
RuntimeModel::RuntimeModel(RuntimeServices services, QObject* parent)
    : QObject(parent),
      m_services(std::move(services)),
      m_jobs(this, 3),
      m_history(std::make_shared<const diskcore::RuntimeProcessHistory>(kHistoryLimit)),
      m_visibleGroups(std::make_shared<const Groups>()) {
    // Must come before the first poll, which is handed the thresholds and excluded drives read
    // here.
    readSettings();
    restartDriveMonitoring();
}

RuntimeModel::~RuntimeModel() {
    // No monitoring loop has number 0, as counting starts at 1, so callbacks that still arrive
    // find themselves outdated. The alarms go next, so that no wake asks for new work while the
    // jobs shut down.
    m_samplingGeneration = 0;
    m_monitoringGeneration = 0;
    m_samplingAlarm.reset();
    m_monitoringAlarm.reset();
    m_jobs.shutdown();
}

void RuntimeModel::readSettings() {
    const diskcore::DefaultsStore& defaults = *m_services.defaults;
    m_widgetPinned = defaults.boolValue(kPinnedKey).value_or(true);
    m_monitoringEnabled = defaults.boolValue(kEnabledKey).value_or(false);
    m_monitoringIntervalMinutes = clampedMinutes(wholeNumber(defaults, kIntervalKey), 1, 60);
    m_monitoringRequireIdle = defaults.boolValue(kRequireIdleKey).value_or(false);
    m_monitoringIdleMinutes = clampedMinutes(wholeNumber(defaults, kIdleMinutesKey), 10, 120);
    m_alertsEnabled = defaults.boolValue(kAlertsKey).value_or(false);
    m_alertThresholdGB = defaults.doubleValue(kThresholdGBKey).value_or(1.0);
    m_alertThresholdPercent = defaults.doubleValue(kThresholdPercentKey).value_or(1.0);
    m_excludedDriveIDs.clear();
    if (const auto list = defaults.value(kExcludedKey); list && list->is_array()) {
        for (const auto& item : *list) {
            if (!item.is_string()) {
                // One entry that is not text discards the whole list: a stored ["a", 3] excludes
                // no drive.
                m_excludedDriveIDs.clear();
                break;
            }
            m_excludedDriveIDs.insert(item.get<std::string>());
        }
    }
}

void RuntimeModel::store(const char* key, nlohmann::json value) {
    // A failed write is logged; the value stays in effect for this session.
    writeSetting(*m_services.defaults, key, std::move(value));
}

// --- View choices ----------------------------------------------------------

void RuntimeModel::setGrouping(diskcore::RuntimeProcessGrouping value) {
    m_grouping = value;
    // The choice is announced at once, while the rows still show the previous one; groupsChanged
    // follows when the worker is done. The other setters that regroup work the same way.
    emit viewChanged();
    regroup();
}

void RuntimeModel::setCPUScale(diskcore::RuntimeCPUScale value) {
    m_cpuScale = value;
    emit viewChanged();
    regroup();
}

void RuntimeModel::setSearch(std::string value) {
    m_search = std::move(value);
    emit viewChanged();
    regroup();
}

void RuntimeModel::setPresentation(RuntimePresentation value) {
    // No regrouping: the list, heat map rows and memory tiles are made together, whichever of them
    // is shown.
    m_presentation = value;
    emit viewChanged();
}

void RuntimeModel::setSort(RuntimeSort value) {
    m_sort = value;
    emit viewChanged();
    regroup();
}

void RuntimeModel::setSelectedID(std::optional<diskcore::RuntimeProcessIdentity> value) {
    m_selectedID = value;
    emit selectedIDChanged();
}

void RuntimeModel::setInterval(double seconds) {
    m_interval = seconds;
    emit intervalChanged();
}

void RuntimeModel::setError(std::optional<std::string> value) {
    // Clearing the error passes nothing and leaves no log entry.
    if (value) {
        logFailure(lcProcesses, *value, nullptr);
    }
    m_error = std::move(value);
    emit errorChanged();
}

void RuntimeModel::setScanStatus(std::string value) {
    m_scanStatus = std::move(value);
    emit scanStatusChanged();
}

void RuntimeModel::setDriveHistory(diskcore::DriveMonitorHistory value) {
    m_driveHistory = std::move(value);
    m_widgetDrives = m_driveHistory.latest;
    emit drivesChanged();
}

// The rows for the current sample, history and choices, made on a worker;
// only the newest request publishes.
void RuntimeModel::regroup() {
    // Typing "abc" quickly starts three requests; the first two no longer match the counter when
    // they finish and are dropped.
    const uint64_t generation = ++m_groupsGeneration;
    // The worker gets shared pointers and a copy of the choices. A published history is replaced
    // rather than changed, so it can be read while the interface thread moves on.
    m_jobs.run([snapshot = m_snapshot, history = m_history,
                choices = viewChoices()](const diskcore::CancellationToken&) { return makeView(snapshot, *history, choices); },
               [this](JobOutcome<View>& outcome) {
                   if (outcome.value) {
                       publishView(std::move(*outcome.value));
                   }
               },
               [this, generation] { return generation == m_groupsGeneration; });
}

void RuntimeModel::publishView(View view) {
    ++m_groupsGeneration;  // a list still being made is older than this one
    m_visibleGroups = std::move(view.groups);
    m_heatRows = std::move(view.heatRows);
    m_memoryTiles = std::move(view.memoryTiles);
    emit groupsChanged();
}

std::optional<double> RuntimeModel::displayCPU(std::optional<double> percent) const {
    return diskcore::RuntimeCPUScales::processPercent(m_cpuScale, percent,
                                                      m_snapshot ? m_snapshot->logicalCoreCount : 0);
}

std::optional<diskcore::RuntimeProcess> RuntimeModel::selectedProcess() const {
    if (!m_selectedID || !m_snapshot) {
        return std::nullopt;
    }
    // Returns a copy, which stays valid after the next sample replaces this one.
    for (const diskcore::RuntimeProcess& process : m_snapshot->processes) {
        if (process.id == *m_selectedID) {
            return process;
        }
    }
    return std::nullopt;
}

// --- Settings --------------------------------------------------------------

void RuntimeModel::setWidgetPinned(bool value) {
    // Compared before the assignment, which would otherwise hide the change. A widget not yet made
    // is not told.
    const bool changed = value != m_widgetPinned;
    m_widgetPinned = value;
    if (changed) {
        store(kPinnedKey, value);
        if (m_widget) {
            m_widget->applyPinned(value);
        }
    }
    emit settingsChanged();
}

void RuntimeModel::setMonitoringEnabled(bool value) {
    // Setting the same value again must not restart the loop, since a restart resets the drive
    // baselines. Switching off restarts too: one last poll runs and no alarm follows.
    const bool changed = value != m_monitoringEnabled;
    m_monitoringEnabled = value;
    emit settingsChanged();
    if (changed) {
        store(kEnabledKey, value);
        restartDriveMonitoring();
    }
}

void RuntimeModel::setMonitoringIntervalMinutes(int value) {
    // Kept and stored as given; the limits apply when the alarm is set and when the settings are
    // next read.
    m_monitoringIntervalMinutes = value;
    store(kIntervalKey, value);
    emit settingsChanged();
    restartDriveMonitoring();
}

void RuntimeModel::setMonitoringRequireIdle(bool value) {
    // No restart is needed here: the running loop reads this choice, and the idle minutes, at its
    // next wake.
    if (value != m_monitoringRequireIdle) {
        store(kRequireIdleKey, value);
    }
    m_monitoringRequireIdle = value;
    emit settingsChanged();
}

void RuntimeModel::setMonitoringIdleMinutes(int value) {
    m_monitoringIdleMinutes = value;
    store(kIdleMinutesKey, value);
    emit settingsChanged();
}

void RuntimeModel::setAlertThresholdGB(double value) {
    m_alertThresholdGB = value;
    // JSON has no NaN or infinity, so the default is stored in their place; the member keeps the
    // value, and driveSettings deals with it.
    store(kThresholdGBKey, std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(1.0));
    emit settingsChanged();
}

void RuntimeModel::setAlertThresholdPercent(double value) {
    m_alertThresholdPercent = value;
    store(kThresholdPercentKey, std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(1.0));
    emit settingsChanged();
}

void RuntimeModel::setExcludedDriveIDs(std::set<std::string> value) {
    // Must be compared before the new set is moved into the member.
    const bool changed = value != m_excludedDriveIDs;
    m_excludedDriveIDs = std::move(value);
    if (changed) {
        // Written as an array of strings, the form readSettings accepts.
        store(kExcludedKey, nlohmann::json(std::vector<std::string>(m_excludedDriveIDs.begin(),
                                                                    m_excludedDriveIDs.end())));
    }
    emit settingsChanged();
}

diskcore::DriveMonitorSettings RuntimeModel::driveSettings() const {
    diskcore::DriveMonitorSettings settings;
    settings.enabled = m_monitoringEnabled;
    // Tested first, because NaN fails every comparison and would end up in the last branch. 0.5 GB
    // gives 500,000,000 bytes; anything below 0.01, negative values included, gives 10,000,000;
    // the cap of 1,000,000 GB gives 1e15, which fits int64_t.
    if (!std::isfinite(m_alertThresholdGB)) {
        settings.thresholdBytes = 1'000'000'000;
    } else if (m_alertThresholdGB >= 0.01) {
        settings.thresholdBytes = static_cast<int64_t>(std::min(m_alertThresholdGB, 1'000'000.0) * 1e9);
    } else {
        settings.thresholdBytes = 10'000'000;
    }
    settings.thresholdPercent = m_alertThresholdPercent;
    settings.excludedDriveIDs = m_excludedDriveIDs;
    return settings;
}

bool RuntimeModel::idleTimeAvailable() {
    // The reading is made on first need and then kept; if none could be made, the next call tries
    // again.
    if (!m_idle && m_services.idle) {
        m_idle = m_services.idle();
    }
    return m_idle && m_idle->isAvailable();
}

// --- Ending processes and the widget ---------------------------------------

void RuntimeModel::terminate(const diskcore::RuntimeProcess& process, bool force) {
    try {
        m_services.sendSignal(process, force);
    } catch (const diskcore::EngineError& failure) {
        setError(failure.message());
    }
    // Runs after a failure as well, so the list shows what is really still there. Queued, so the
    // sample starts only after the caller has returned to the event loop.
    QMetaObject::invokeMethod(this, [this] { refresh(); }, Qt::QueuedConnection);
}

void RuntimeModel::showWidget() {
    // Made once and then reused, so later calls show the same widget; without a presenter the call
    // does nothing.
    if (!m_widget && m_services.widget) {
        m_widget = m_services.widget(*this);
    }
    if (m_widget) {
        m_widget->show();
    }
}

}  // namespace zizarer
