// SPDX-License-Identifier: MIT
// The one model behind the Processes page, the Drive Monitoring page and the
// floating system widget: the latest process sample and its history, the
// page's view choices, the sampling consumers, ending processes, and the
// drive free-space monitor with its settings and notices.
#pragma once

#include <QObject>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "model/BackgroundJobs.h"
#include "model/processes/DesktopEntryIcons.h"
#include "model/processes/RuntimeChoices.h"
#include "model/processes/RuntimeGroupList.h"
#include "model/processes/RuntimeServices.h"

namespace zizarer {

// Made by the processes module with the session, once at start-up; every
// page and the widget share it. Interface thread only: samples, drive polls
// and group lists are made on the model's own workers and published here
// with a queued call; destroying the model cancels and waits for them.
//
// Sampling runs only while a consumer ("processes", "widget") is
// registered. Drive monitoring starts with the model: one poll at once,
// whether monitoring is on or not, then one per interval while it is on.
class RuntimeModel : public QObject {
    Q_OBJECT

public:
    using Snapshot = std::shared_ptr<const diskcore::RuntimeSnapshot>;
    using Groups = std::vector<diskcore::RuntimeProcessGroup>;
    using SharedGroups = std::shared_ptr<const Groups>;
    using History = std::shared_ptr<const diskcore::RuntimeProcessHistory>;
    static constexpr size_t kHeatRows = 24;
    static constexpr size_t kMemoryTiles = 80;

    static constexpr int kHistoryLimit = 120;
    static constexpr const char* kNoticesFailed = "Notifications could not be enabled. Check system settings.";
    static constexpr const char* kIdleUnavailable = "Idle time is not available on this system.";
    // Why the alert switch went back off, shown beside it.
    static constexpr const char* kNoNoticeService =
        "Alerts stay off: no notification service answered on this desktop.";
    static constexpr const char* kNoticesRefused = "Alerts stay off: the desktop refused notifications from Zizarer.";

    // Reads the nine settings and starts drive monitoring. `services` must
    // hold every part (RuntimeServices::standard() does).
    explicit RuntimeModel(RuntimeServices services, QObject* parent = nullptr);
    ~RuntimeModel() override;

    // --- Published values -------------------------------------------------
    // The latest sample (none before the first) and the recent frames.
    const Snapshot& snapshot() const { return m_snapshot; }
    const diskcore::RuntimeProcessHistory& history() const { return *m_history; }
    diskcore::RuntimeProcessGrouping grouping() const { return m_grouping; }
    diskcore::RuntimeCPUScale cpuScale() const { return m_cpuScale; }
    const diskcore::DriveMonitorHistory& driveHistory() const { return m_driveHistory; }
    const std::vector<diskcore::DriveCapacity>& widgetDrives() const { return m_widgetDrives; }
    const std::optional<std::string>& driveWarning() const { return m_driveWarning; }
    // The last failure to show the owner; kept until a page clears it.
    const std::optional<std::string>& error() const { return m_error; }
    // Why the last request to turn alerts on left them off; none after a
    // granted request or the owner's turning them off.
    const std::optional<std::string>& alertsNote() const { return m_alertsNote; }
    const std::string& search() const { return m_search; }
    RuntimePresentation presentation() const { return m_presentation; }
    RuntimeSort sort() const { return m_sort; }
    const std::optional<diskcore::RuntimeProcessIdentity>& selectedID() const { return m_selectedID; }
    bool paused() const { return m_paused; }
    double interval() const { return m_interval; }
    bool widgetPinned() const { return m_widgetPinned; }
    bool monitoringEnabled() const { return m_monitoringEnabled; }
    int monitoringIntervalMinutes() const { return m_monitoringIntervalMinutes; }
    bool monitoringRequireIdle() const { return m_monitoringRequireIdle; }
    int monitoringIdleMinutes() const { return m_monitoringIdleMinutes; }
    bool alertsEnabled() const { return m_alertsEnabled; }
    double alertThresholdGB() const { return m_alertThresholdGB; }
    double alertThresholdPercent() const { return m_alertThresholdPercent; }
    const std::set<std::string>& excludedDriveIDs() const { return m_excludedDriveIDs; }
    // The explorer's status line, shown by the widget.
    const std::string& scanStatus() const { return m_scanStatus; }

    void setGrouping(diskcore::RuntimeProcessGrouping value);
    void setCPUScale(diskcore::RuntimeCPUScale value);
    void setSearch(std::string value);
    void setPresentation(RuntimePresentation value);
    void setSort(RuntimeSort value);
    void setSelectedID(std::optional<diskcore::RuntimeProcessIdentity> value);
    // Resuming empties the history and starts the next sample afresh.
    void setPaused(bool value);
    void setInterval(double seconds);
    void setError(std::optional<std::string> value);
    void setScanStatus(std::string value);
    // Replaces the drive history shown (screenshots and page tests; the
    // next poll replaces it again).
    void setDriveHistory(diskcore::DriveMonitorHistory value);
    // Each stored in the settings; turning monitoring on or off and a new
    // interval restart drive monitoring (a poll at once, new baselines).
    void setWidgetPinned(bool value);
    void setMonitoringEnabled(bool value);
    void setMonitoringIntervalMinutes(int value);
    void setMonitoringRequireIdle(bool value);
    void setMonitoringIdleMinutes(int value);
    void setAlertThresholdGB(double value);
    void setAlertThresholdPercent(double value);
    void setExcludedDriveIDs(std::set<std::string> value);

    // --- Derived values ---------------------------------------------------
    // The rows of the list: the sample's groups under the grouping, kept by
    // the search and sorted; the CPU heat map's rows picked from them with
    // their series, and the memory map's tiles. All are made on a worker
    // with the history frame after each sample, and again after each change
    // of grouping, search, sort or CPU scale; `groupsChanged` says when. The
    // shared list is the same object until the next change (never null).
    const Groups& visibleGroups() const { return *m_visibleGroups; }
    const SharedGroups& sharedVisibleGroups() const { return m_visibleGroups; }
    const std::vector<RuntimeHeatRow>& heatRows() const { return m_heatRows; }
    const RuntimeMemoryTiles& memoryTiles() const { return m_memoryTiles; }
    // `percent` on the chosen scale (the sample's core count; 0 without one).
    std::optional<double> displayCPU(std::optional<double> percent) const;
    // The sampled process with the selected identity; none when nothing is
    // selected, there is no sample or it left the sample.
    std::optional<diskcore::RuntimeProcess> selectedProcess() const;
    // What each drive poll is handed.
    diskcore::DriveMonitorSettings driveSettings() const;
    // False when the desktop offers no idle time (polls that need it are
    // then skipped).
    bool idleTimeAvailable();

    // --- Operations -------------------------------------------------------
    // Counted sampling: the first consumer starts the loop (history
    // emptied), the last one leaving stops it (a sample in flight is
    // dropped). Repeats are harmless.
    void startConsumer(const std::string& name);
    void stopConsumer(const std::string& name);
    bool hasConsumer(const std::string& name) const { return m_consumers.count(name) != 0; }
    bool isSampling() const { return m_samplingGeneration != 0 && !m_consumers.empty(); }
    // One sample now, published whatever the consumers.
    void refresh();
    // The widget's drive list, read on a worker.
    void refreshWidgetDrives();
    // Sends SIGTERM (SIGKILL when `force`) after re-checking the process's
    // identity; a refusal goes to `error`. Then one fresh sample.
    void terminate(const diskcore::RuntimeProcess& process, bool force);
    // One drive poll with notices; the returned handle drops its result
    // when cancelled.
    JobHandle refreshDrives();
    // The page's alert switch: off at once; on after the notification
    // service answers (a failed request turns it off with `error`).
    void requestAlerts(bool enabled);
    // Opens the floating system widget (made on the first call).
    void showWidget();
    // The desktop's icon for a program (see DesktopEntryIcons); none until
    // the entries were read (on a worker, when sampling first starts) or
    // when no entry names it.
    std::optional<std::string> iconName(const std::string& executablePath) const;

    // The settings store (the widget keeps its frame there).
    diskcore::DefaultsStore& defaults() const { return *m_services.defaults; }

    // The settings keys.
    static constexpr const char* kPinnedKey = "runtimeWidgetPinned";
    static constexpr const char* kEnabledKey = "driveMonitoringEnabled";
    static constexpr const char* kIntervalKey = "driveMonitoringIntervalMinutes";
    static constexpr const char* kRequireIdleKey = "driveMonitoringRequireIdle";
    static constexpr const char* kIdleMinutesKey = "driveMonitoringIdleMinutes";
    static constexpr const char* kAlertsKey = "driveMonitoringAlerts";
    static constexpr const char* kThresholdGBKey = "driveMonitoringThresholdGB";
    static constexpr const char* kThresholdPercentKey = "driveMonitoringThresholdPercent";
    static constexpr const char* kExcludedKey = "driveMonitoringExcludedIDs";

    // The notice of one drive event (none for a change back to normal).
    static std::optional<RuntimeNotice> notice(const diskcore::DriveSpaceEvent& event);
    // Seconds the sampling loop waits for `interval` (1…10; NaN gives 10).
    static double samplingPause(double interval);

signals:
    void snapshotChanged();   // snapshot and history
    void groupsChanged();     // visibleGroups
    void viewChanged();       // grouping, cpuScale, search, presentation, sort
    void selectedIDChanged();
    void pausedChanged();
    void intervalChanged();
    void drivesChanged();     // driveHistory, widgetDrives, driveWarning
    void settingsChanged();   // the nine stored settings
    void errorChanged();
    void scanStatusChanged();
    void consumersChanged();
    void iconsChanged();

private:
    void readSettings();
    void store(const char* key, nlohmann::json value);
    void regroup();
    void samplingStep(uint64_t generation);
    void scheduleSampling(uint64_t generation);
    // The choices the rows are made for.
    struct ViewChoices {
        diskcore::RuntimeProcessGrouping grouping;
        std::string search;
        RuntimeSort sort;
        diskcore::RuntimeCPUScale scale;
        bool operator==(const ViewChoices&) const = default;
    };
    // The rows a worker makes for the interface thread.
    struct View {
        SharedGroups groups;
        std::vector<RuntimeHeatRow> heatRows;
        RuntimeMemoryTiles memoryTiles;
    };
    // One sample: the history it was appended to (`base`), the new history
    // and the rows for `choices`.
    struct SampleResult {
        Snapshot snapshot;
        History base;
        History history;
        ViewChoices choices;
        View view;
    };
    ViewChoices viewChoices() const { return {m_grouping, m_search, m_sort, m_cpuScale}; }
    static View makeView(const Snapshot& snapshot, const diskcore::RuntimeProcessHistory& history,
                         const ViewChoices& choices);
    void publishView(View view);
    void takeSample(bool reset, std::function<void()> after, std::function<bool()> isCurrent);
    void publishSample(SampleResult& result);
    void restartDriveMonitoring();
    void monitoringWake(uint64_t generation);
    void scheduleMonitoring(uint64_t generation);
    JobHandle pollDrives(bool resetBaselines, std::function<bool()> isCurrent, std::function<void()> then);
    void postNextNotice();
    RuntimeNotices* notices();

    RuntimeServices m_services;
    BackgroundJobs m_jobs;

    Snapshot m_snapshot;
    // Replaced, never changed: a worker appends to a copy.
    History m_history;
    SharedGroups m_visibleGroups;
    std::vector<RuntimeHeatRow> m_heatRows;
    RuntimeMemoryTiles m_memoryTiles;
    diskcore::RuntimeProcessGrouping m_grouping = diskcore::RuntimeProcessGrouping::individual;
    diskcore::RuntimeCPUScale m_cpuScale = diskcore::RuntimeCPUScale::oneCore;
    diskcore::DriveMonitorHistory m_driveHistory;
    std::vector<diskcore::DriveCapacity> m_widgetDrives;
    std::optional<std::string> m_driveWarning;
    std::optional<std::string> m_error;
    std::optional<std::string> m_alertsNote;
    std::string m_search;
    RuntimePresentation m_presentation = RuntimePresentation::list;
    RuntimeSort m_sort = RuntimeSort::cpu;
    std::optional<diskcore::RuntimeProcessIdentity> m_selectedID;
    bool m_paused = false;
    double m_interval = 2.0;
    bool m_widgetPinned = true;
    bool m_monitoringEnabled = false;
    int m_monitoringIntervalMinutes = 1;
    bool m_monitoringRequireIdle = false;
    int m_monitoringIdleMinutes = 10;
    bool m_alertsEnabled = false;
    double m_alertThresholdGB = 1.0;
    double m_alertThresholdPercent = 1.0;
    std::set<std::string> m_excludedDriveIDs;
    std::string m_scanStatus = "No scan running";

    std::set<std::string> m_consumers;
    // The running sampling loop (0: none); a result of an older loop is
    // dropped.
    uint64_t m_samplingGeneration = 0;
    uint64_t m_nextGeneration = 1;
    bool m_resetPending = false;
    bool m_sampleInFlight = false;
    std::unique_ptr<RuntimeAlarm> m_samplingAlarm;
    std::optional<double> m_lastDrivePollUptime;
    // Group lists: only the newest request publishes.
    uint64_t m_groupsGeneration = 0;

    uint64_t m_monitoringGeneration = 0;
    std::unique_ptr<RuntimeAlarm> m_monitoringAlarm;
    std::shared_ptr<IdleReading> m_idle;
    std::shared_ptr<RuntimeNotices> m_notices;
    std::vector<RuntimeNotice> m_noticeQueue;
    bool m_noticePosting = false;

    std::unique_ptr<RuntimeWidgetPresenter> m_widget;
    std::shared_ptr<const DesktopEntryIcons> m_icons;
    bool m_iconsRequested = false;
};

}  // namespace zizarer
