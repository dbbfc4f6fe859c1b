// SPDX-License-Identifier: MIT
// The scan session as a feature sees it: what a feature model (and its page)
// reads and calls of the session that owns it, the session's change signals,
// and the other features. ExplorerModel is the one implementation; a feature
// never includes ExplorerModel.h. Interface thread.
#pragma once

#include <QMetaMethod>
#include <QObject>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/BackgroundJobs.h"
#include "model/HistoryEngine.h"
#include "model/PublishedProperty.h"
#include "model/TrashedPlaces.h"
#include "model/Workspace.h"

namespace diskcore {
class DefaultsStore;
struct LiveRemovalReport;
}

namespace zizarer {

struct FocusResult;
class BackgroundJobs;
class ExplorerPlatform;
class FeatureEngines;
class WorkCoordinator;
struct ExplorerServices;

// Names for the property types (a property type may not contain a comma).
using StringList = std::vector<std::string>;
using NodeIDList = std::vector<int64_t>;
using NodeIDSet = std::set<int64_t>;
using OptionalText = std::optional<std::string>;
using SavedSnapshots = std::vector<SavedScanSnapshot>;
using NodeList = std::vector<diskcore::DiskNode>;
using OptionalBytes = std::optional<int64_t>;
using OptionalUnsigned = std::optional<uint64_t>;
using OptionalNodeID = std::optional<int64_t>;
using FailureTexts = std::map<int64_t, std::string>;

// The focused folder and how its views are made, as they are made again
// (see FeatureHost::focusRefreshing).
struct FocusQuery {
    // Null when the focus names no node of the loaded scan: the views are
    // cleared.
    diskcore::SharedScan scan;
    int64_t focus = 0;
    std::string search;
    bool allocated = true;
    MapMode mode = MapMode::treemap;
    // Changes with every refresh that makes views.
    QUuid generation;
};

// What a module may answer before one of its items is staged (see
// FeatureModule::beforeStaging).
enum class StagingAnswer { proceed, stop };

// A published property of the session that features read: the setter's
// observer is the session's (ExplorerModel), the seam setter reaches it.
#define ZZ_HOST_OBSERVED(Type, name, Name)                                          \
    ZZ_PROPERTY_CORE_AS(Type, name, Name, protected)                                \
public:                                                                             \
    void set##Name(Type value, ExplorerModelSeam) { set##Name(std::move(value)); } \
                                                                                    \
protected:                                                                          \
    virtual void set##Name(Type value) = 0;                                         \
    Type m_##name

// A published property the owner chooses through a page whose setter also
// runs the session's observer (ExplorerModel overrides it).
#define ZZ_HOST_CHOSEN_OBSERVED(Type, name, Name)       \
    ZZ_PROPERTY_CORE_AS(Type, name, Name, protected)    \
public:                                                 \
    virtual void set##Name(Type value) = 0;             \
                                                        \
protected:                                              \
    Type m_##name

class FeatureHost : public QObject {
    Q_OBJECT

    // The loaded scan (none before the first).
    ZZ_HOST_OBSERVED(diskcore::SharedScan, scan, Scan);
    // The owner's excluded folders (persisted).
    ZZ_HOST_OBSERVED(StringList, excludedFolders, ExcludedFolders);
    // The staged cleanup list.
    ZZ_PUBLISHED_AS(NodeIDSet, staged, Staged, protected);
    // True while scan or storage work registered with work() runs. The
    // setter, reached through ExplorerModelSeam, stands for such work (tests
    // and the screenshot states): true registers one operation, false ends
    // it.
    ZZ_HOST_OBSERVED(bool, busy, Busy) = false;
    // True while a snapshot save or retention registered with work() runs;
    // the setter stands for such work as `setBusy` does.
    ZZ_HOST_OBSERVED(bool, snapshotBusy, SnapshotBusy) = false;
    // The status line.
    ZZ_PUBLISHED_AS(std::string, progress, Progress, protected) = "Choose what to scan to begin";
    // The message alert's sentence; none while it is closed.
    ZZ_CHOSEN_AS(OptionalText, message, Message, protected);
    ZZ_CHOSEN_AS(Workspace, workspace, Workspace, protected) = Workspace::dashboard;
    ZZ_CHOSEN_AS(bool, showWelcome, ShowWelcome, protected) = false;
    // The cleanup review sheet is open.
    ZZ_CHOSEN_AS(bool, showCleanup, ShowCleanup, protected) = false;
    // The saved scans of the history folder, newest first, and their load.
    ZZ_PUBLISHED_AS(SavedSnapshots, savedSnapshots, SavedSnapshots, protected);
    ZZ_PUBLISHED_AS(bool, snapshotHistoryLoading, SnapshotHistoryLoading, protected) = false;
    ZZ_PUBLISHED_AS(OptionalText, snapshotHistoryWarning, SnapshotHistoryWarning, protected);
    // The folders a scan leaves out to avoid the desktop's privacy prompts
    // (none when the owner allowed a protected folder).
    ZZ_PUBLISHED_AS(StringList, promptAvoidanceFolders, PromptAvoidanceFolders, protected);
    // The free space of the scan's volume, when known.
    ZZ_PUBLISHED_AS(OptionalBytes, volumeFree, VolumeFree, protected);
    // The node the owner selected in the storage workspace.
    ZZ_CHOSEN_AS(OptionalNodeID, selected, Selected, protected);
    // The focused folder and how its views are made (see FocusQuery): the
    // map mode, the search text, allocated or logical sizes.
    ZZ_HOST_CHOSEN_OBSERVED(int64_t, focus, Focus) = 0;
    ZZ_HOST_CHOSEN_OBSERVED(MapMode, mode, Mode) = MapMode::treemap;
    ZZ_HOST_CHOSEN_OBSERVED(std::string, search, Search);
    ZZ_HOST_CHOSEN_OBSERVED(bool, allocated, Allocated) = true;
    // Changes whenever a running filename search's results stop matching
    // the loaded scan (another scan, an edit of it).
    ZZ_PUBLISHED_AS(QUuid, filenameSearchIdentity, FilenameSearchIdentity, protected) = QUuid::createUuid();
    // Why each Quick Cleanup suggestion could not be staged.
    ZZ_PUBLISHED_AS(FailureTexts, quickCleanupFailures, QuickCleanupFailures, protected);
    // The Quick Cleanup suggestions derived with the scan.
    ZZ_PUBLISHED_AS(NodeIDList, quickCleanupCandidateIDs, QuickCleanupCandidateIDs, protected);
    // The loaded scan predates a change of the exclusions.
    ZZ_PUBLISHED_AS(bool, exclusionResultsStale, ExclusionResultsStale, protected) = false;
    // Where the last cleanup put what it moved to the Trash.
    ZZ_PUBLISHED_AS(TrashedPlaces, lastTrashedURLs, LastTrashedURLs, protected);
    // The scan root's largest items, derived with the scan (see
    // largestRootItems in ScanDerivation.h); empty for a scan set without
    // its derivation.
    ZZ_PUBLISHED_AS(NodeIDList, rootLeaders, RootLeaders, protected);
    // The last scan's timings (from its start, and of its analysis) and the
    // process's peak resident memory while it ran.
    ZZ_PUBLISHED_AS(double, analysisElapsed, AnalysisElapsed, protected) = 0;
    ZZ_PUBLISHED_AS(double, insightsElapsed, InsightsElapsed, protected) = 0;
    ZZ_PUBLISHED_AS(OptionalUnsigned, scanPeakRSS, ScanPeakRSS, protected);

public:
    using Authorization = std::function<bool()>;
    using Callback = std::function<void()>;

    explicit FeatureHost(QObject* parent = nullptr) : QObject(parent) {}
    ~FeatureHost() override = default;

    // --- The scan ---
    // A number that changes whenever another scan is loaded or the loaded one
    // is edited.
    virtual uint64_t scanGeneration() const = 0;
    virtual bool isScanning() const = 0;
    // The run identifier of the running scan, none while idle.
    virtual std::optional<QUuid> activeScanVersion() const = 0;
    // The last scan was allowed into a protected folder (a rescan keeps it).
    virtual bool lastScanAllowedProtectedFolder() const = 0;
    // Starts a scan of `path` unless running work holds it back (silently).
    virtual void start(const std::string& path, std::optional<Workspace> destination, bool allowProtectedFolder,
                       bool notifyOnCompletion, bool background) = 0;
    // Shows the folder chooser and scans the chosen folder.
    virtual void chooseFolder(std::optional<Workspace> destination) = 0;
    // Stops the running scan and the session's other cancellable jobs
    // (cancelRequested() asks the features to stop theirs).
    virtual void cancel() = 0;
    // Makes the focused folder's views again (focusRefreshing()).
    virtual void refreshFocus() = 0;
    // True when `id` or one of its ancestors in the loaded scan is in `ids`.
    virtual bool hasAncestor(int64_t id, const NodeIDSet& ids) const = 0;
    // The nodes of the loaded scan that the reviewed cleanup moved to the
    // Trash or deleted, gathered until another scan is loaded (a partly
    // deleted item is not among them). A view derived from the scan leaves
    // them and what lies inside them out; itemsRemoved() says when more came.
    const NodeIDSet& removedByCleanup() const { return *m_removedByCleanup; }
    // The same set for a job on a worker, shared instead of copied (a run
    // removes up to every item of the scan): the session changes it in
    // place only while no job holds it, and otherwise changes a copy.
    std::shared_ptr<const NodeIDSet> sharedRemovedByCleanup() const { return m_removedByCleanup; }
    // True when `id` or one of its ancestors is in removedByCleanup().
    bool wasRemovedByCleanup(int64_t id) const {
        return !m_removedByCleanup->empty() && hasAncestor(id, *m_removedByCleanup);
    }
    // Stands for a cleanup that removed `ids` (tests and the screenshot
    // states): the features hear itemsRemoved() as at a cleanup's end.
    void setRemovedByCleanup(NodeIDSet ids, ExplorerModelSeam) {
        m_removedByCleanup = std::make_shared<NodeIDSet>(std::move(ids));
        emit itemsRemoved();
    }
    // After a feature removed `path` from the disk: the loaded scan's root
    // joins the paths to rescan (once) when `path` lay inside it.
    virtual void noteRemovedInsideScan(const std::string& path) = 0;
    // `path` joins the paths to rescan after a cleanup (once).
    virtual void addCleanupRefreshPath(const std::string& path) = 0;
    // Adds folders to the owner's exclusions (standardised, normalised) or
    // removes one, unless running work holds a change of exclusions back;
    // nothing when the list stays the same.
    virtual void addExcludedFolders(const std::vector<std::string>& paths) = 0;
    virtual void removeExcludedFolder(const std::string& path) = 0;

    // --- Staging ---
    // Stages node `id` through the session's checks; `authorization` is asked
    // again after each prompt, `didStage` runs when it was added and
    // `didFinish` at the end either way.
    virtual void stage(int64_t id, Authorization authorization = {}, Callback didStage = {},
                       Callback didFinish = {}) = 0;
    void stageNode(int64_t id) { stage(id); }
    virtual void unstage(int64_t id) = 0;
    // Stages `ids` one after another through the batch stager.
    virtual void stageReviewBatch(const NodeIDList& ids) = 0;
    // Measures on a worker what removing `paths` together would free
    // (excluded folders left out), as storage work: `busy` holds until it
    // ends. False, and `done` never runs, while running work holds back a
    // change of storage. Otherwise `done` runs on this thread with the
    // outcome, also when `token` cancelled it.
    using RemovalMeasured = std::function<void(JobOutcome<diskcore::LiveRemovalReport>&)>;
    virtual bool measureRemoval(std::vector<std::string> paths, int64_t entryLimit,
                                diskcore::CancellationToken token, RemovalMeasured done) = 0;
    // The Quick Cleanup suggestions still on offer, their allocated size,
    // and staging them all, one preflight after another.
    virtual NodeIDList easyCleanupIDs() const = 0;
    virtual int64_t easyCleanupBytes() const = 0;
    virtual void stageEasyCleanup() = 0;

    // --- Navigation and the owner's attention ---
    virtual void open(const diskcore::DiskNode& node) = 0;
    virtual void openStorage(StorageSection section) = 0;
    virtual void reveal(int64_t id) = 0;
    // Shows node `id` of the loaded scan in the storage explorer; nothing for
    // an id outside the scan.
    virtual void inspectNode(int64_t id) = 0;
    // Shows a filename search's hit `id` in the storage explorer: its folder
    // focused and the hit selected.
    virtual void inspectSearchResult(int64_t id) = 0;
    // Opens node `id` with the desktop's default application when that is
    // safe, else shows it in the file manager; the status line says which.
    virtual void openItem(int64_t id) = 0;
    // Shows `sentence` in the message alert (a refused action).
    void showMessage(const std::string& sentence) { setMessage(sentence); }
    // Shows `line` in the status line (an outcome a feature reports).
    void announceStatus(std::string line) { setProgress(std::move(line)); }

    // --- Scheduled and exclusive work ---
    // Why a scheduled scan may not start now (a sentence); none when it may.
    virtual std::optional<std::string> scanScheduleBlockReason() = 0;
    // Why exclusive work (a scheduled scan, a git worktree review) may not
    // start now; none when it may.
    virtual std::optional<std::string> exclusiveWorkBlockReason() = 0;
    struct ScheduleCandidate {
        std::string path;
        bool allowProtectedFolder = false;
    };
    // The folder a scheduled scan would scan again: the loaded scan's root;
    // none without a scan or while busy.
    virtual std::optional<ScheduleCandidate> scanScheduleCandidate() const = 0;

    // --- Saved scans ---
    virtual const std::string& snapshotDirectory() const = 0;
    // Reloads the history list; `done` runs when this load has ended.
    virtual void refreshSnapshotHistory(Callback done = {}) = 0;
    virtual void applySnapshotRetention(Callback done = {}) = 0;
    virtual void trashSavedSnapshot(const SavedScanSnapshot& snapshot, Callback done = {}) = 0;
    virtual void openSavedScan(const SavedScanSnapshot& snapshot) = 0;

    // --- What features share ---
    // The running operations and the table of which of them hold back which
    // request; a feature's own long work registers there.
    virtual WorkCoordinator& work() = 0;
    virtual const WorkCoordinator& work() const = 0;
    virtual BackgroundJobs& jobs() = 0;
    virtual ExplorerPlatform& platform() = 0;
    virtual const ExplorerServices& services() const = 0;
    // The stand-ins for the features' engines the session was made with
    // (model/FeatureEngines.h): a module makes its model with the one of its
    // engine's type, else with its own.
    virtual const FeatureEngines& engines() const = 0;
    virtual diskcore::DefaultsStore& defaults() const = 0;

    // The model of another feature (or of this one), made on first use:
    // `host.feature<DuplicateReviewModel>()`. Throws EngineError (domain
    // "FeatureHost", code 1) when no module registered one.
    template <class Feature>
    Feature& feature() {
        return *static_cast<Feature*>(featureObject(Feature::staticMetaObject, true));
    }
    // The same, or null while it has not been made.
    template <class Feature>
    Feature* featureIfMade() const {
        return static_cast<Feature*>(const_cast<FeatureHost*>(this)->featureObject(Feature::staticMetaObject, false));
    }

    // A feature's published values change as the session's own do, so that
    // an observer never sees a feature beside the session's state of before.
    // `changeTogether` runs `change` as one change: aboutToChange() goes out
    // first (unless an enclosing change already sent it), and each signal
    // given to `announce` meanwhile is sent once when the outermost change
    // ends, in the order first announced. Outside a change, `announce` sends
    // at once.
    void changeTogether(const std::function<void()>& change);
    void announce(QObject& feature, const QMetaMethod& signal);

signals:
    // Sent before every assignment of a published property.
    void aboutToChange();
    // The loaded scan was replaced (or set again): sent inside the change's
    // signal hold, after `scan` holds the new scan and before any of the
    // change's signals go out, so that a feature drops what belonged to
    // `previous` as part of the same change (see sameScanIdentity).
    void scanReplaced(const diskcore::SharedScan& previous);
    // A scan run passed its checks and starts: features drop what waited on
    // the scan it will replace.
    void scanStarting();
    // Node `id` left the staged list (or was never on it): features forget
    // what they kept for it.
    void unstaged(int64_t id);
    // The owner asked to stop the running scan and the session's other
    // cancellable jobs: a feature stops those of its own that a cancel stops.
    void cancelRequested();
    // A foreground or background scan of `scannedPath` was published (after
    // the status line and the completion notice); `promptAvoidance` the
    // folders it left out to avoid privacy prompts.
    void scanCompleted(const std::string& scannedPath, const StringList& promptAvoidance);
    // The focused folder's views are made again: `query` says of what (a
    // null scan when they are cleared). Sent before the session's own
    // views change.
    void focusRefreshing(const FocusQuery& query);
    // The views of the current refresh were made on a worker and the
    // session published `visible` and `ranked` from them: a feature takes
    // what is its own from `views` (it is dropped afterwards).
    void focusViewsMade(FocusResult& views);
    // The reviewed cleanup moved or deleted items (at the end of its run):
    // a feature that lists what is on disk reads it again, and one that
    // lists nodes of the scan drops those of removedByCleanup().
    void itemsRemoved();
    // The session is going: sent before it stops its workers, so that a
    // feature stops work its workers would otherwise wait for (a helper
    // process that polls no cancellation).
    void closing();

protected:
    // Kept by the session's cleanup (see removedByCleanup).
    std::shared_ptr<NodeIDSet> m_removedByCleanup = std::make_shared<NodeIDSet>();
    // m_removedByCleanup to change in place: a copy of it first while a job
    // still holds the set.
    NodeIDSet& changeRemovedByCleanup() {
        if (m_removedByCleanup.use_count() != 1) {
            m_removedByCleanup = std::make_shared<NodeIDSet>(*m_removedByCleanup);
        }
        // The jobs that held the set let go of it before this thread changes it.
        std::atomic_thread_fence(std::memory_order_acquire);
        return *m_removedByCleanup;
    }

    // The model of type `type` (a QObject feature model); made when `make`
    // and not made yet. Throws as feature() says when none is registered.
    virtual QObject* featureObject(const QMetaObject& type, bool make) = 0;

    // Makes a group of assignments appear as one change: while the outermost
    // hold is open, every assignment takes effect at once but its signal is
    // held back; when that hold ends, each held signal is sent once, in the
    // order of its first assignment, so every slot sees the whole new state.
    // aboutToChange() goes out once, when the outermost hold opens. A slot
    // that assigns afterwards is not held. Interface thread only.
    class SignalHold {
    public:
        explicit SignalHold(FeatureHost& host);
        ~SignalHold();
        SignalHold(const SignalHold&) = delete;
        SignalHold& operator=(const SignalHold&) = delete;

    private:
        FeatureHost& m_host;
        bool m_outermost;
    };
    // Holds back `signal` of `sender` (the session or a feature) until the
    // outermost hold ends; once per sender and signal.
    void holdSignal(QObject& sender, const QMetaMethod& signal);
    struct HeldSignal {
        QObject* sender;
        QMetaMethod signal;
    };
    std::optional<std::vector<HeldSignal>> m_heldSignals;
};

// True when `a` and `b` are the same scan (same start and root), or both none.
bool sameScanIdentity(const diskcore::SharedScan& a, const diskcore::SharedScan& b);

// Assigns a published value of `feature` and announces its change signal.
template <class Feature, class Value, class Next>
void publishFeatureValue(FeatureHost& host, Feature& feature, Value& member, Next&& next,
                         void (Feature::*signal)()) {
    host.changeTogether([&] {
        member = std::forward<Next>(next);
        host.announce(feature, QMetaMethod::fromSignal(signal));
    });
}

}  // namespace zizarer
