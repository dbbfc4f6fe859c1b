// SPDX-License-Identifier: MIT
// The scan run: from a request to the engine's result, failure or
// cancellation, and the schedule's three operations.
#include <QTimer>
#include <algorithm>

#include "diskcore/foundation/Paths.h"
#include "diskcore/privacy/AutomaticScanPrivacy.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/AppLog.h"
#include "model/ExplorerRunContext.h"
#include "model/ExplorerServices.h"
#include "model/LocaleFormat.h"
#include "model/StorageLabels.h"
#include "model/WorkspaceRegistry.h"

namespace zizarer {

namespace {

constexpr const char* kEmptyResult =
    "This folder is excluded by settings or scan privacy rules. To include a protected folder, choose it with Scan "
    "Folder.";

// Exact matches only: "/" gets a live capacity reading in runScan, a folder below it such as
// "/home" does not.
bool isStartupRoot(const std::string& path) { return path == "/" || path == "/System/Volumes/Data"; }

}  // namespace

namespace {

struct RunPayload {
    diskcore::SharedScan result;
    std::shared_ptr<DerivedScanResults> derived;
};

}  // namespace

// Without an access service the status counts as accessible. Both start and chooseFolder ask here,
// so they judge by the same list.
std::vector<std::string> ExplorerModel::privacyPromptFolders() {
    auto status = m_services->fullDiskAccess ? m_services->fullDiskAccess(m_services->home)
                                            : diskcore::FullDiskAccessStatus::accessible;
    return diskcore::AutomaticScanPrivacy::promptAvoidancePaths(m_services->home, status);
}

// Prepares the model on the calling thread and then hands the run to runScan. Both refusals come
// before the first change of state, so a refused request leaves the model as it was and gives no
// message.
void ExplorerModel::start(const std::string& path, std::optional<Workspace> destination, bool allowProtectedFolder,
                          bool notifyOnCompletion, bool background) {
    // 1. Silent refusals (the coordinator's startScan row, which holds a
    // scan back also for an Easy Move plan waiting for its review).
    if (!m_work.allows(WorkRequest::startScan)) {
        return;
    }
    auto run = std::make_shared<RunContext>();
    // 2. A background run remembers where the owner is.
    if (background) {
        // Stricter than the check above: a background run also waits while a visible window shows
        // a workspace for reviewing storage results.
        if (scanScheduleBlockReason()) {
            return;
        }
        if (m_scan) {
            // Node ids are indexes into one scan and mean nothing in the next, so the focus and
            // the selection are carried over as paths. Ids outside the node list are left out.
            auto count = static_cast<int64_t>(m_scan->nodes.size());
            if (m_focus >= 0 && m_focus < count) {
                run->focusPath = m_scan->path(m_focus);
            }
            if (m_selected && *m_selected >= 0 && *m_selected < count) {
                run->selectedPath = m_scan->path(*m_selected);
            }
        }
    }
    // 3-4.
    m_lastScanAllowedProtectedFolder = allowProtectedFolder;
    // A protected folder the owner chose is scanned with an empty avoidance list; otherwise the
    // scan would avoid the very folder asked for.
    run->promptAvoidance = allowProtectedFolder ? std::vector<std::string>{} : privacyPromptFolders();
    setPromptAvoidanceFolders(run->promptAvoidance);
    // 5. The features drop what waited on the scan this one replaces (the
    // project dependency discovery, the agents' staged requests).
    emit scanStarting();
    // 6-8.
    if (!background) {
        setShowWelcome(false);
        if (!destination) {
            openStorage(StorageSection::explore);
        } else {
            setWorkspace(*destination);
        }
    }
    // Recorded after the switch above. publishScan compares these with the place shown at the end
    // and leaves the owner there if they have moved on in the meantime.
    run->workspace = m_workspace;
    run->storageSection = m_storageSection;
    if (!background) {
        setLastTrashedURLs({});
    }
    // 9.
    m_task.cancel();
    // Callbacks of an earlier run may still arrive after its task was cancelled; the new version
    // is how they are recognised as stale.
    m_scanVersion = QUuid::createUuid();
    run->version = m_scanVersion;
    // 10-11.
    setStaged({});
    setIncompleteCleanup({});
    m_busyWork = m_work.begin(WorkKind::scan, "Scanning " + path, [this] { cancel(); });
    // An earlier action's message goes; a settings notice not yet read stays.
    if (message() != m_settingsNoticeMessage) {
        setMessage(std::nullopt);
    }
    // 12. Linux has no security scope; the chosen location is remembered.
    m_scopedURL = path;
    // 13-14.
    setLiveProgress(std::nullopt);
    setLiveStorageCapacity(std::nullopt);
    setProgress("Scanning " + StorageLabels::location(path) + "…");
    // 15-16.
    run->priorPeak = m_scanPeakRSS;
    // The earlier peak is kept twice: in the run for cleanUpRun, and in the model for cancel(),
    // which has no run at hand.
    m_priorScanPeakRSS = m_scanPeakRSS;
    if (m_memoryTask) {
        m_memoryTask->stop();
    }
    // Starting from the present reading keeps the previous scan's higher peak out of this run's
    // maximum.
    setScanPeakRSS(m_services->residentBytes ? m_services->residentBytes() : std::nullopt);
    m_memoryTask = std::make_unique<QTimer>();
    // Milliseconds, so about 20 samples a second; a peak shorter than that can go unnoticed.
    m_memoryTask->setInterval(50);
    connect(m_memoryTask.get(), &QTimer::timeout, this, &ExplorerModel::sampleMemory);
    m_memoryTask->start();
    // 17-18.
    m_activeScanVersion = run->version;
    // The run must be complete before runScan, because the worker reads it through the shared
    // pointer.
    run->path = path;
    run->background = background;
    run->destination = destination;
    run->notifyOnCompletion = notifyOnCompletion;
    run->runStart = diskcore::monotonicSeconds();
    qCDebug(lcSession).noquote() << "Scan started:" << QString::fromStdString(path);
    runScan(run);
}

void ExplorerModel::runScan(std::shared_ptr<RunContext> run) {
    diskcore::ScanOptions options;
    options.root = run->path;
    options.backend = diskcore::ScanBackend::Parallel;
    // A missing setting gives 0, and stored values are brought into 0 to 64 before the narrowing
    // cast: 200 becomes 64, -3 becomes 0.
    options.parallelism =
        static_cast<int>(std::clamp<int64_t>(defaults().integerValue("scanWorkerCount").value_or(0), 0, 64));
    options.excludedFolders = m_excludedFolders;
    options.promptAvoidanceFolders = run->promptAvoidance;

    DerivationInput input;
    input.scanPath = run->path;
    input.focusPath = run->focusPath;
    input.selectionPath = run->selectedPath;
    if (m_scan) {
        // The shared pointer keeps the previous scan alive for the comparison, even if the model
        // replaces its own meanwhile.
        input.previousScan = m_scan;
        input.previousReport = m_developerReport->report();
    }
    // Posted closures can run after the model is gone; the guarded pointer is then null and they
    // do nothing.
    QPointer<ExplorerModel> self(this);
    QUuid version = run->version;
    auto services = *m_services;
    auto* jobs = &m_jobs;

    // Works on copies of the options, input and services. It is mutable because the input is
    // completed here once the scan has ended.
    auto work = [=](const diskcore::CancellationToken& token) mutable -> RunPayload {
        // Read before the scan, so the capacity can be shown while the scan is still running.
        if (isStartupRoot(run->path) && services.volumeCapacity) {
            auto reading = services.volumeCapacity(run->path);
            auto capacity = StartupCapacity::validated(reading.total, reading.available, reading.free);
            token.throwIfCancelled();
            jobs->post([self, version, capacity] {
                if (self && self->isCurrentRun(version)) {
                    self->setLiveStorageCapacity(capacity);
                }
            });
        }
        auto progress = [jobs, self, version](const diskcore::ScanProgress& report) {
            jobs->post([self, version, report] {
                if (self) {
                    self->applyLiveProgress(version, report);
                }
            });
        };
        auto scanned = std::make_shared<const diskcore::ScanResult>(services.scan(options, token, progress));
        token.throwIfCancelled();
        // An empty result is turned into a failure with its own explanation. publishScan relies on
        // this, as it sets the focus to node 0.
        if (scanned->nodes.empty()) {
            throw diskcore::EngineError("Scan", 1, kEmptyResult);
        }
        // Only scans of the same root are compared. With "/data/a" before and "/data/b" now, both
        // the old scan and its report are dropped.
        if (input.previousScan && input.previousScan->rootPath != scanned->rootPath) {
            input.previousScan.reset();
            input.previousReport.reset();
        }
        input.result = scanned;
        input.now = diskcore::Date::now();
        auto derived = std::make_shared<DerivedScanResults>(
            deriveScanResults(input, services, cancellationCheck(token)));
        // What the scan's readers and the derivation freed goes back to the
        // system once, at the end of the run, not inside the scan.
        diskcore::ProcessMemory::returnFreedMemory();
        return RunPayload{scanned, std::move(derived)};
    };
    auto publish = [this, run](const JobOutcome<RunPayload>& outcome) {
        // The token is tested beside the outcome, because a cancel can come after the work has
        // already delivered its value.
        if (outcome.cancelled || run->token.isCancelled()) {
            endRun(run, nullptr, true);
        } else if (outcome.error) {
            endRun(run, outcome.error, false);
        } else {
            publishScan(run, outcome.value->result, outcome.value->derived);
        }
    };
    // Handing over the run's own token lets m_task.cancel() reach the scan, the derivation and the
    // checks before publishing.
    m_task = m_jobs.run(std::move(work), std::move(publish), {}, run->token);
}

void ExplorerModel::applyLiveProgress(const QUuid& version, diskcore::ScanProgress report) {
    // Reports are posted, so one may arrive after its run ended; without this check it would
    // overwrite the final status text.
    if (!isCurrentRun(version) || !m_busy) {
        return;
    }
    // Built before the report is moved away below, as it still needs the entry count and the path.
    std::string text = LocaleFormat::grouped(report.entries) + " entries · " + StorageLabels::location(report.path);
    setLiveProgress(std::move(report));
    setProgress(std::move(text));
}

// Ends a run that has no result to publish. If cancel() or a newer run has taken over, the status
// texts and the busy work are theirs and stay untouched.
void ExplorerModel::endRun(const std::shared_ptr<RunContext>& run, std::exception_ptr error, bool cancelled) {
    if (isCurrentRun(run->version)) {
        if (cancelled) {
            qCDebug(lcSession).noquote() << "Scan cancelled:" << QString::fromStdString(run->path);
            // Starting a run leaves m_scan in place, so earlier results are still there to show.
            setProgress(m_scan ? "Scan cancelled · Showing previous results"
                               : "Scan cancelled · Choose a disk or folder to try again");
            setLastScanSummary("Last scan cancelled");
        } else {
            logFailure(lcSession, "Scan of " + run->path + " failed", error);
            std::string description = describe(error);
            // A failed background run raises no message; it shows only in the progress and summary
            // texts.
            if (!run->background) {
                setMessage(description);
            }
            setProgress("Scan failed · " + description);
            setLastScanSummary("Last scan needs attention");
        }
        setLiveProgress(std::nullopt);
        m_busyWork.finish();
    }
    cleanUpRun(run);
}

void ExplorerModel::cleanUpRun(const std::shared_ptr<RunContext>& run) {
    if (!isCurrentRun(run->version)) {
        return;
    }
    // One last reading covers the time since the timer's last tick.
    sampleMemory();
    if (m_memoryTask) {
        m_memoryTask->stop();
        m_memoryTask.reset();
    }
    // A run without published results leaves no trace in the peak: if it was 400 MB before and
    // this run reached 900 MB, 400 MB is restored.
    if (!run->published) {
        setScanPeakRSS(run->priorPeak);
    }
    m_activeScanVersion.reset();
}

// Keeps the maximum: readings of 300, 500 and 450 leave 500. A missing reading changes nothing.
void ExplorerModel::sampleMemory() {
    auto reading = m_services->residentBytes ? m_services->residentBytes() : std::nullopt;
    if (!reading) {
        return;
    }
    setScanPeakRSS(m_scanPeakRSS ? std::max(*m_scanPeakRSS, *reading) : *reading);
}

// Takes effect at once instead of waiting for the worker to stop. The status is settled here, and
// the worker's late ending finds its version no longer current.
void ExplorerModel::cancel() {
    emit cancelRequested();
    m_savedScanTask.cancel();
    m_task.cancel();
    // With no active run there is no scan status to put back, so the texts and the busy work stay
    // as they are.
    if (!m_activeScanVersion) {
        return;
    }
    qCDebug(lcSession).noquote() << "Scan cancelled:" << QString::fromStdString(m_scopedURL.value_or(""));
    m_scanVersion = QUuid::createUuid();
    m_activeScanVersion.reset();
    if (m_memoryTask) {
        m_memoryTask->stop();
        m_memoryTask.reset();
    }
    setScanPeakRSS(m_priorScanPeakRSS);
    setLiveProgress(std::nullopt);
    m_busyWork.finish();
    setProgress(m_scan ? "Scan cancelled · Showing previous results" : "Scan cancelled · Choose a folder to grant access");
    setLastScanSummary("Last scan cancelled");
}

void ExplorerModel::chooseFolder(std::optional<Workspace> destination) {
    auto chosen = m_platform.chooseFolder();
    if (!chosen || chosen->empty()) {
        return;
    }
    std::string standardized = diskcore::paths::standardized(*chosen);
    bool isProtected = false;
    // Choosing "/home/u/Documents/tax" when "/home/u/Documents" is on the list lifts the
    // avoidance; choosing "/home/u" does not, and Documents stays avoided.
    for (const auto& folder : privacyPromptFolders()) {
        if (diskcore::paths::isSameOrDescendant(standardized, folder)) {
            isProtected = true;
            break;
        }
    }
    // The path goes on as chosen; the standardized form serves only the comparison above.
    start(*chosen, destination, isProtected, true, false);
}

std::optional<std::string> ExplorerModel::scanScheduleBlockReason() {
    if (auto reason = exclusiveWorkBlockReason()) {
        return reason;
    }
    // With no visible window nobody can be reviewing, whatever workspace was shown last.
    if (!m_platform.hasVisibleAppWindow()) {
        return std::nullopt;
    }
    const WorkspaceDescriptor* shown = WorkspaceRegistry::shared().find(m_workspace);
    if (shown && shown->reviewsStorageResults) {
        return "You are reviewing storage results.";
    }
    return std::nullopt;
}

std::optional<std::string> ExplorerModel::exclusiveWorkBlockReason() { return m_work.blockReason(WorkRequest::exclusiveWork); }

std::optional<FeatureHost::ScheduleCandidate> ExplorerModel::scanScheduleCandidate() const {
    if (!m_scan || m_busy || isScanning()) {
        return std::nullopt;
    }
    std::string root = diskcore::paths::resolvingSymlinks(diskcore::paths::standardized(m_scan->rootPath));
    // Both sides are compared with symlinks resolved. If "/data" links to "/mnt/disk", the two
    // match and the candidate keeps "/data", the location as it was requested.
    if (m_scopedURL &&
        diskcore::paths::resolvingSymlinks(diskcore::paths::standardized(*m_scopedURL)) == root) {
        return ScheduleCandidate{*m_scopedURL, m_lastScanAllowedProtectedFolder};
    }
    // Reached when the last requested location is not the shown scan's, for example after a scan
    // of another folder was cancelled.
    return ScheduleCandidate{m_scan->rootPath, m_lastScanAllowedProtectedFolder};
}

}  // namespace zizarer
