// SPDX-License-Identifier: MIT
#include "model/schedule/ScanScheduleModel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/schedule/ExplorerScheduleHost.h"

namespace zizarer {

namespace {

// Runs recurring scans of one approved folder. A coarse timer drives tick(), which either watches
// a scan in flight or, once idle time and policy allow, checks the folder's identity and asks the
// host to start one. The record is the state that outlives the app: it is changed in memory, then
// persist() and publish() follow. m_inFlight marks a scan this model started; while it is set the
// timer runs even with the schedule off, so that recordEnd() can note the outcome. An enabled
// record has a folder: load(), setEnabled() and forgetFolder() keep that true.
constexpr const char* kOff = "Recurring scans are off.";
constexpr const char* kStale = "The folder approval is stale. Use the current folder again.";
constexpr const char* kMoved = "The scheduled folder moved or was replaced. Use the current folder again.";
constexpr const char* kUnavailable = "The approved folder is unavailable or is no longer a regular directory.";
constexpr const char* kTooLarge = "The folder bookmark is too large to save.";
constexpr size_t kMaximumBookmark = 32'768;

diskcore::EngineError failure(const char* message) { return diskcore::EngineError("ScanSchedule", 1, message); }

diskcore::Date after(diskcore::Date date, double seconds) { return diskcore::Date{date.secondsSinceReferenceDate + seconds}; }

// The standardised path with its links resolved (the path as is when it
// cannot be resolved: the identity check then fails).
std::string resolved(const std::string& path) {
    return diskcore::paths::resolvingSymlinks(diskcore::paths::standardized(path));
}

}  // namespace

ScanScheduleModel::ScanScheduleModel(FeatureHost* explorer, diskcore::DefaultsStore& defaults, QObject* parent)
    : ScanScheduleModel(std::make_unique<ExplorerScheduleHost>(explorer), defaults, [] { return diskcore::Date::now(); },
                        ExplorerScheduleHost::makeIdleReading(), parent) {
    m_explorer = explorer;
}

ScanScheduleModel::ScanScheduleModel(std::unique_ptr<ScanScheduleHost> host, diskcore::DefaultsStore& defaults,
                                     Clock clock, std::shared_ptr<IdleReading> idle, QObject* parent)
    : QObject(parent), m_host(std::move(host)), m_defaults(defaults), m_clock(std::move(clock)), m_idle(std::move(idle)) {
    // load() needs the store and the clock, so it comes after the members are set. It may start
    // the timer, but the first tick waits for the event loop.
    load();
}

ScanScheduleModel::~ScanScheduleModel() { stop(); }

// Bounds a stored value as well as a newly set one: none gives 10, 0 gives 1, 500 gives 120. The
// clamp runs on 64 bits, before the cast could cut a huge number.
int ScanScheduleModel::idleMinutes() const {
    return static_cast<int>(std::clamp<int64_t>(m_record.idleMinutes.value_or(10), 1, 120));
}

std::optional<std::string> ScanScheduleModel::approvedPath() const {
    return m_record.folder ? std::optional<std::string>(m_record.folder->path) : std::nullopt;
}

void ScanScheduleModel::load() {
    const diskcore::Date now = m_clock();
    m_record = ScanScheduleRecord::load(m_defaults);
    if (m_record.enabled && !m_record.folder) {
        m_record.enabled = false;
    }
    // A pending start in the store means the app ended during a scan. That scan is not repeated at
    // once: the next run is a full interval from now.
    if (m_record.pendingStartedAt) {
        m_record.pendingStartedAt.reset();
        m_record.lastResult = "The previous scheduled scan was interrupted when the app closed.";
        m_record.nextRun = m_record.enabled ? std::optional(after(now, ScanScheduleIntervals::seconds(m_record.interval)))
                                            : std::nullopt;
        persist();
    } else if (m_record.enabled) {
        double stored = m_record.nextRun ? m_record.nextRun->secondsSinceReferenceDate : now.secondsSinceReferenceDate;
        // An overdue run is put 30 seconds ahead: stored 1000 with now 5000 gives 5030, while a
        // stored 9000 stays.
        m_record.nextRun = diskcore::Date{std::max(stored, now.secondsSinceReferenceDate + 30)};
    }
    m_status = m_record.enabled ? "Recurring full scans resume while Zizarer is running." : kOff;
    publish();
    start();
}

void ScanScheduleModel::persist() {
    // Call this after setting m_status, since a failed save replaces that text. The change in
    // memory stays.
    if (!m_record.save(m_defaults)) {
        m_status = "The schedule could not be saved. Changes apply only while this app remains open.";
    }
}

void ScanScheduleModel::setStatus(std::string status) {
    m_status = std::move(status);
    emit changed();
}

void ScanScheduleModel::start() {
    if (m_timer || (!m_record.enabled && !m_inFlight)) {
        return;
    }
    m_timer = std::make_unique<QTimer>();
    m_timer->setTimerType(Qt::CoarseTimer);
    connect(m_timer.get(), &QTimer::timeout, this, [this] { tick(m_clock()); });
    m_timer->start(kStepMilliseconds);
    // The first step runs at once, after the caller's own work.
    QTimer::singleShot(0, this, [this] {
        // stop() may have run before this event is delivered.
        if (m_timer) {
            tick(m_clock());
        }
    });
}

void ScanScheduleModel::stop() {
    if (m_timer) {
        m_timer->stop();
        // tick() runs inside this timer's own signal and can end up here, so the timer must be
        // deleted later, not at once.
        m_timer.release()->deleteLater();
    }
}

void ScanScheduleModel::tick(diskcore::Date now) {
    if (!m_record.enabled && !m_inFlight) {
        return;
    }
    if (!m_host->exists()) {
        stop();
        return;
    }
    // Comes before the idle and policy checks, so a running scan is followed to its end whatever
    // they would say.
    if (m_inFlight) {
        recordEnd(now);
        return;
    }
    if (m_record.requireIdle.value_or(false)) {
        const double threshold = (m_record.idleMinutes ? idleMinutes() : 10) * 60.0;
        std::optional<double> idle = m_idle ? m_idle->secondsSinceInput() : std::nullopt;
        // An unknown reading counts as in use, so without one no scan starts. At 10 minutes the
        // threshold is 600 seconds: 599 waits, 600 passes.
        if (!idle || !std::isfinite(*idle) || *idle < threshold) {
            setStatus("Waiting for this computer to be idle.");
            return;
        }
    }
    ScanSchedulePolicy::Inputs inputs;
    inputs.enabled = m_record.enabled;
    inputs.folderPath = approvedPath();
    inputs.nextRun = m_record.nextRun;
    if (auto scan = m_host->scan()) {
        inputs.currentRoot = scan->rootPath;
    }
    inputs.blockReason = m_host->blockReason();
    const auto decision = ScanSchedulePolicy::decide(inputs, now);
    switch (decision.kind) {
    case ScanSchedulePolicy::Decision::Kind::nothing: return;
    case ScanSchedulePolicy::Decision::Kind::wait: setStatus("Waiting · " + decision.reason); return;
    case ScanSchedulePolicy::Decision::Kind::start: startScheduledScan(now); return;
    }
}

// Device and inode tell a folder from another one later put at the same path. lstat() does not
// follow a final link, so a link in the folder's place is refused as not being a directory.
std::pair<uint64_t, uint64_t> ScanScheduleModel::identity(const std::string& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
        throw failure(kUnavailable);
    }
    return {static_cast<uint64_t>(status.st_dev), static_cast<uint64_t>(status.st_ino)};
}

void ScanScheduleModel::startScheduledScan(diskcore::Date now) {
    const ScanScheduleFolder folder = *m_record.folder;
    // On Linux the bookmark is the approved path's own bytes: it never goes
    // stale, and the identity check below is what catches a replaced folder.
    const std::string url = folder.bookmark;
    try {
        if (url.empty()) {
            throw failure(kStale);
        }
        // Resolves the path as first chosen again, links included. If /data/link led to /mnt/a at
        // approval and now leads to /mnt/b, the paths differ and the schedule pauses.
        const std::string path = resolved(url);
        const auto [device, inode] = identity(path);
        if (path != folder.path || device != folder.device || inode != folder.inode) {
            throw failure(kMoved);
        }
    } catch (const diskcore::EngineError& error) {
        pause(error.what());
        return;
    }
    // Noted before the start, as the new scan may take the old one's place in the host.
    std::optional<diskcore::Date> previous;
    if (auto scan = m_host->scan()) {
        previous = scan->started;
    }
    // The scan starts on the checked path.
    if (m_host->beginScheduledScan(folder.path, folder.allowProtectedFolder)) {
        m_inFlight = InFlight{folder.path, previous, now};
        // Saved so that load() can tell when the app closed during a scan; recordEnd() clears it
        // and sets the next run.
        m_record.pendingStartedAt = now;
        m_record.nextRun.reset();
        m_status = "Scheduled full scan in progress.";
        persist();
        publish();
    } else {
        setStatus("Waiting · A storage operation or review is in progress.");
    }
}

// Unlike forgetFolder() this keeps the folder on record. Approving it again does not resume the
// schedule: setEnabled() must be called.
void ScanScheduleModel::pause(const std::string& description) {
    m_record.enabled = false;
    m_record.nextRun.reset();
    m_record.lastResult = description;
    m_status = "Recurring scans paused. " + description;
    persist();
    publish();
    stop();
}

void ScanScheduleModel::recordEnd(diskcore::Date now) {
    if (m_host->isScanning() || m_host->busy()) {
        return;
    }
    m_record.pendingStartedAt.reset();
    m_record.lastRun = now;
    const auto scan = m_host->scan();
    const InFlight& flight = *m_inFlight;
    // The host's scan counts as this run's only if its root matches, its start differs from the
    // earlier scan's, and it began no more than one second before the request. For a request at
    // 500, a start at 499.2 passes and 498.5 does not.
    const bool completed = scan && scan->rootPath == flight.root &&
                           (!flight.previousScan || scan->started != *flight.previousScan) &&
                           scan->started.secondsSinceReferenceDate >= flight.requestedAt.secondsSinceReferenceDate - 1;
    if (completed) {
        m_record.lastResult = "Completed · " + LocaleFormat::grouped(scan->nodeCount) + " entries · " +
                              LocaleFormat::grouped(scan->skipped) + " skipped";
    } else {
        m_record.lastResult = m_host->message().value_or("The scheduled scan was cancelled or could not complete.");
    }
    m_record.nextRun = m_record.enabled ? std::optional(after(now, ScanScheduleIntervals::seconds(m_record.interval)))
                                        : std::nullopt;
    // The reference `flight` points into m_inFlight, so this comes after its last use.
    m_inFlight.reset();
    m_status = m_record.enabled ? "Waiting for the next scheduled scan." : kOff;
    persist();
    publish();
    if (!m_record.enabled) {
        stop();
    }
}

void ScanScheduleModel::setEnabled(bool enabled) {
    if (enabled == m_record.enabled) {
        return;
    }
    if (!enabled) {
        m_record.enabled = false;
        m_record.nextRun.reset();
        m_status = kOff;
    } else if (!m_record.folder) {
        setStatus("Use the current folder before enabling recurring scans.");
        return;
    } else {
        m_record.enabled = true;
        m_record.nextRun = after(m_clock(), ScanScheduleIntervals::seconds(m_record.interval));
        m_status = "Recurring full scans are enabled for this folder.";
    }
    persist();
    publish();
    // When switched off with a scan in flight, the timer keeps running; recordEnd() stops it
    // afterwards.
    if (enabled) {
        start();
    } else if (!m_inFlight) {
        stop();
    }
}

void ScanScheduleModel::setInterval(ScanScheduleInterval interval) {
    if (interval == m_record.interval) {
        return;
    }
    m_record.interval = interval;
    // During a scan the next run is left alone, and recordEnd() works it out from the new
    // interval.
    if (m_record.enabled && !m_inFlight) {
        m_record.nextRun = after(m_clock(), ScanScheduleIntervals::seconds(interval));
    }
    persist();
    publish();
}

void ScanScheduleModel::setRequireIdle(bool requireIdle) {
    m_record.requireIdle = requireIdle;
    persist();
    publish();
}

void ScanScheduleModel::setIdleMinutes(int minutes) {
    m_record.idleMinutes = std::clamp(minutes, 1, 120);
    persist();
    publish();
}

void ScanScheduleModel::approveCurrentFolder() {
    auto candidate = m_host->exists() ? m_host->candidate() : std::nullopt;
    if (!candidate) {
        setStatus("Scan a folder, then choose it here for recurring scans.");
        return;
    }
    if (m_inFlight) {
        setStatus("Wait for the scheduled scan to finish before changing its folder.");
        return;
    }
    // Filled aside and stored only when the checks pass, so a failure leaves the earlier approval
    // in place.
    ScanScheduleFolder folder;
    try {
        folder.path = resolved(candidate->path);
        std::tie(folder.device, folder.inode) = identity(folder.path);
        // Keeps the path as chosen, links unresolved, which is what startScheduledScan() resolves
        // again.
        folder.bookmark = candidate->path;
        if (folder.bookmark.size() > kMaximumBookmark) {
            throw failure(kTooLarge);
        }
    } catch (const diskcore::EngineError& error) {
        setStatus(std::string("Could not approve this folder: ") + error.what());
        return;
    }
    folder.allowProtectedFolder = candidate->allowProtectedFolder;
    m_record.folder = folder;
    if (m_record.enabled) {
        m_record.nextRun = after(m_clock(), ScanScheduleIntervals::seconds(m_record.interval));
    }
    m_status = "Folder approved for recurring scans. The original scan privacy choices and current exclusions apply.";
    persist();
    publish();
}

void ScanScheduleModel::forgetFolder() {
    if (m_inFlight) {
        setStatus("Wait for the scheduled scan to finish before forgetting its folder.");
        return;
    }
    // The schedule goes off together with its folder, and the timer can stop because no scan is in
    // flight here.
    m_record.enabled = false;
    m_record.folder.reset();
    m_record.nextRun.reset();
    stop();
    m_status = "Scheduled folder forgotten. Recurring scans are off.";
    persist();
    publish();
}

}  // namespace zizarer
