// SPDX-License-Identifier: MIT
// The scan session: the scan and its derived views, the focus, the staged
// cleanup list and the reviewed cleanup, the saved scans. The shell owns it;
// the storage pages (explore, map, inspector, cleanup) read it. Features
// (model/<feature>/) see it only as FeatureHost; their models are made from
// the registered feature modules (model/FeatureModule.h), not named here.
#pragma once

#include <QObject>
#include <QPointer>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/analysis/StorageKind.h"
#include "diskcore/scan/CleanupIncompleteReview.h"
#include "diskcore/scan/ScanProgress.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "model/BackgroundJobs.h"
#include "model/CleanupOutcome.h"
#include "model/FeatureHost.h"
#include "model/ScanStorageAccounting.h"
#include "model/StagedEditLog.h"
#include "model/StartupCapacity.h"
#include "model/Workspace.h"
#include "model/work/WorkCoordinator.h"

class QTimer;

namespace diskcore {
struct LiveRemovalReport;
struct FileIdentity;
class StorageAllocationIndex;
class StorageMapIndex;
}

namespace zizarer {

class DeveloperReportModel;
class FeatureSet;
struct CleanupChunk;
struct DerivedScanResults;
using diskcore::StorageAllocationIndex;
using diskcore::StorageMapIndex;

// Names for the property types (a property type may not contain a comma).
using OptionalDate = std::optional<diskcore::Date>;
using IncompleteReviews = std::map<int64_t, diskcore::CleanupIncompleteReview>;
using SharedMapIndex = std::shared_ptr<const StorageMapIndex>;
using SharedAllocationIndex = std::shared_ptr<const StorageAllocationIndex>;
using OptionalAccounting = std::optional<ScanStorageAccounting>;
using OptionalProgress = std::optional<diskcore::ScanProgress>;
using OptionalCapacity = std::optional<StartupCapacity>;
using AcknowledgedReviews = std::map<int64_t, diskcore::CleanupIncompleteReview>;

// The session's own published properties (PublishedProperty.h).
#define ZZ_PUBLISHED(Type, name, Name) ZZ_PUBLISHED_AS(Type, name, Name, private)
#define ZZ_CHOSEN(Type, name, Name) ZZ_CHOSEN_AS(Type, name, Name, private)

// A published property whose setter also runs the property's observer
// (defined with the area that owns it).
#define ZZ_OBSERVED(Type, name, Name)                                  \
    ZZ_PROPERTY_CORE_AS(Type, name, Name, private)                     \
    ZZ_SEAM_SETTER(Type, Name)                                         \
                                                                       \
private:                                                               \
    void set##Name(Type value);                                        \
    Type m_##name

// The observer of a property FeatureHost publishes, and its seam setter.
#define ZZ_HOST_OBSERVER(Type, Name) \
public:                              \
    using FeatureHost::set##Name;    \
                                     \
private:                             \
    void set##Name(Type value) override

// The observer of a chosen property FeatureHost publishes.
#define ZZ_HOST_CHOSEN_OBSERVER(Type, Name) \
public:                                     \
    void set##Name(Type value) override

// The scan session. It lives on the interface thread for the whole process;
// every member must be called there. Long work runs on its private worker
// pool (BackgroundJobs) and is published back here only while the
// generation it started with is current. Destroying the model cancels and
// waits for every job it and its features started.
class ExplorerModel : public FeatureHost {
    Q_OBJECT

    ZZ_HOST_CHOSEN_OBSERVER(int64_t, Focus);
    ZZ_HOST_CHOSEN_OBSERVER(MapMode, Mode);
    ZZ_HOST_CHOSEN_OBSERVER(std::string, Search);
    ZZ_HOST_CHOSEN_OBSERVER(bool, Allocated);
    ZZ_HOST_OBSERVER(diskcore::SharedScan, Scan);
    ZZ_HOST_OBSERVER(StringList, ExcludedFolders);
    ZZ_HOST_OBSERVER(bool, Busy);
    ZZ_HOST_OBSERVER(bool, SnapshotBusy);

    ZZ_OBSERVED(StringList, cleanupRefreshPaths, CleanupRefreshPaths);
    ZZ_CHOSEN(bool, showAbout, ShowAbout) = false;
    ZZ_PUBLISHED(SharedAllocationIndex, allocationIndex, AllocationIndex);
    ZZ_PUBLISHED(OptionalAccounting, scanStorageAccounting, ScanStorageAccounting);
    ZZ_CHOSEN(StorageSection, storageSection, StorageSection) = StorageSection::explore;
    ZZ_CHOSEN(QUuid, storageInspectorRequest, StorageInspectorRequest) = QUuid::createUuid();
    ZZ_CHOSEN(MapMeasure, mapMeasure, MapMeasure) = MapMeasure::bytes;
    ZZ_PUBLISHED(SharedMapIndex, mapIndex, MapIndex);
    ZZ_PUBLISHED(OptionalBytes, volumeCapacity, VolumeCapacity);
    // The display name of the file system that holds the shown scan's root
    // ("btrfs", "ext4"); empty when unknown (a saved scan, an unlisted mount).
    ZZ_PUBLISHED(std::string, scanFileSystem, ScanFileSystem);
    ZZ_PUBLISHED(OptionalProgress, liveProgress, LiveProgress);
    ZZ_PUBLISHED(OptionalCapacity, liveStorageCapacity, LiveStorageCapacity);
    ZZ_PUBLISHED(std::string, lastScanSummary, LastScanSummary) = "No scan yet";
    ZZ_CHOSEN(bool, deleteNodeCachesPermanently, DeleteNodeCachesPermanently) = true;
    ZZ_PUBLISHED(int64_t, lastPermanentlyDeletedCount, LastPermanentlyDeletedCount) = 0;
    // What became of each item of the last reviewed cleanup run (cleared
    // when a run starts).
    ZZ_PUBLISHED(CleanupOutcomes, lastCleanupOutcomes, LastCleanupOutcomes);
    ZZ_PUBLISHED(IncompleteReviews, incompleteCleanup, IncompleteCleanup);
    ZZ_PUBLISHED(OptionalText, snapshotNotice, SnapshotNotice);
    ZZ_PUBLISHED(OptionalDate, lastSavedSnapshotStarted, LastSavedSnapshotStarted);
    ZZ_PUBLISHED(NodeList, visible, Visible);
    ZZ_PUBLISHED(NodeList, ranked, Ranked);
    ZZ_PUBLISHED(NodeList, appNodes, AppNodes);
    // What the loaded scan offers at once for cleanup (derived with it).
    ZZ_PUBLISHED(NodeList, quickWinNodes, QuickWinNodes);
    ZZ_PUBLISHED(int64_t, fileCount, FileCount) = 0;

public:
    // A change signal of the session's (its own or FeatureHost's).
    using ChangeSignal = void (ExplorerModel::*)();
    // A list of them (for a loop over signals of both).
    using ChangeSignals = std::initializer_list<ChangeSignal>;

    // Reads the two persisted lists from the settings and makes the models
    // of every registered feature module that are not made on first use;
    // starts nothing else. `platform` must outlive the model. Never fails.
    explicit ExplorerModel(ExplorerServices services, ExplorerPlatform& platform, QObject* parent = nullptr);
    // Cancels every job the model started and waits for them to end.
    ~ExplorerModel() override;

    // --- What the session shares with its features ---
    WorkCoordinator& work() override { return m_work; }
    const WorkCoordinator& work() const override { return m_work; }
    BackgroundJobs& jobs() override { return m_jobs; }
    ExplorerPlatform& platform() override { return m_platform; }
    const ExplorerServices& services() const override { return *m_services; }
    const FeatureEngines& engines() const override;
    diskcore::DefaultsStore& defaults() const override;
    // The developer feature's report model, which the session hands every
    // loaded scan's report (made with the session).
    DeveloperReportModel& developerReport() { return *m_developerReport; }
    const DeveloperReportModel& developerReport() const { return *m_developerReport; }

    // --- Scan run ---
    // Starts a scan of `path` unless running work holds it back (the
    // coordinator's startScan row: the model, Easy Move (busy or holding a
    // plan), a snapshot job or Mac Controls), silently.
    void start(const std::string& path, std::optional<Workspace> destination, bool allowProtectedFolder,
               bool notifyOnCompletion, bool background) override;
    // Shows the folder chooser and scans the chosen folder.
    void chooseFolder(std::optional<Workspace> destination) override;
    // Stops the running scan and the model's other cancellable jobs.
    void cancel() override;
    bool isScanning() const override { return m_activeScanVersion.has_value(); }
    // The run identifier of the running scan, none while idle.
    std::optional<QUuid> activeScanVersion() const override { return m_activeScanVersion; }
    void sampleMemory();
    // Why a scheduled scan may not start now: the coordinator's
    // exclusiveWork row, then, while a window is visible, a workspace that
    // reviews storage results; none when it may.
    std::optional<std::string> scanScheduleBlockReason() override;
    // The coordinator's exclusiveWork row alone: the running work, open
    // reviews and waiting selections that keep exclusive work (a scheduled
    // scan, a git worktree review) from starting.
    std::optional<std::string> exclusiveWorkBlockReason() override;
    std::optional<ScheduleCandidate> scanScheduleCandidate() const override;

    // --- Scan changes and exclusions ---
    void addExcludedFolders(const std::vector<std::string>& paths) override;
    void removeExcludedFolder(const std::string& path) override;
    // The entry of cleanupRefreshPaths that the refresh banner names and
    // rescanAfterCleanup() scans: with a scan shown, the first entry that is
    // its root, inside it or above it (entries of other places wait until
    // their scan is shown again); without one, the first entry. None when no
    // entry qualifies. Interface thread.
    std::optional<std::string> shownCleanupRefreshPath() const;
    // The names of the owner's Videos, Music and Pictures folders as the
    // desktop's user-dirs.dirs names them ($XDG_CONFIG_HOME, else
    // ~/.config), with the usual names where it says nothing. Reads a small
    // file; interface thread.
    std::vector<std::string> userMediaFolderNames() const;
    void rescanAfterCleanup();
    void noteRemovedInsideScan(const std::string& path) override;
    void addCleanupRefreshPath(const std::string& path) override;

    // --- Staging ---
    void stage(int64_t id, Authorization authorization = {}, Callback didStage = {},
               Callback didFinish = {}) override;
    void unstage(int64_t id) override;
    bool hasAncestor(int64_t id, const NodeIDSet& ids) const override;
    // The staged items strictly inside node `id` of the current scan.
    NodeIDList stagedInside(int64_t id) const;
    std::optional<int64_t> stagedExclusiveBytes() const;
    // The staged list's revision: it grows with each change of the list.
    std::uint64_t stagedRevision() const { return m_stagedRevision; }
    // The edits of the staged list after its revision `revision`, oldest
    // first; nullopt when the list was replaced as a whole since (a scan
    // changed) or the record no longer reaches back that far: a reader
    // reads the whole list then.
    std::optional<std::vector<StagedEdit>> stagedEditsSince(std::uint64_t revision) const {
        return m_stagedEdits.since(revision, m_stagedRevision);
    }
    // Shows the incomplete-check alert; true only for "Add Anyway".
    bool showIncompleteReview(const diskcore::CleanupIncompleteReview& review, const std::string& name,
                              bool allowsOverride);
    // The inspector's "Review signing copies" for the store folder `storeID`
    // (ExplorerInspector.cpp): checks the store's copies one after another
    // and stages those that pass; the others are kept and counted. Does
    // nothing without a scan, while busy or while Easy Move or Mac Controls
    // runs, or for a node that is not the store.
    void stageChromeSigningCopies(int64_t storeID);

    // --- Reviewed cleanup (ExplorerCleanup.cpp) ---
    // Moves the item at `path` to the Trash if it still has `identity` (a
    // full identity: device, inode, type, size, both times); its path inside
    // the Trash, when known. Called on a worker.
    using TrashOperation =
        std::function<std::optional<std::string>(const std::string& path, const diskcore::FileIdentity& identity)>;
    // Deletes the item at `path` for good if it still has `identity`, and
    // says how much went (a partial removal when it stopped part-way).
    // Throws when the item was kept whole. Called on a worker.
    using DeleteOperation = std::function<diskcore::PermanentDeletion::Removal(
        const std::string& path, const diskcore::FileIdentity& identity, const diskcore::CancellationToken& cancel)>;
    // The staged folders that will be deleted for good instead of moved to
    // the Trash (empty while `deleteNodeCachesPermanently` is off).
    NodeIDSet permanentCleanupIDs() const;
    // The staging set in order, made once per change of the set (and shared
    // until the next): the list the confirmation hands to the run, which
    // then knows it for the staging set without walking the set.
    std::shared_ptr<const NodeIDList> stagedList() const;
    // Asks for confirmation of the staged list and, when confirmed, starts
    // performReviewedCleanup with the default operations. Refuses silently
    // without a scan, while busy, while Easy Move or Mac Controls runs, or
    // with nothing staged.
    void trashStaged();
    // Shows again the incomplete-check review accepted for a staged item.
    void reviewIncompleteCleanup(int64_t id);
    // Re-validates each staged item against the model and the disk and moves
    // it to the Trash or deletes it for good (`permanentlyDeleting`). `ids`
    // must equal the staging set. Empty operations take the defaults (the
    // services' Trash, diskcore::PermanentDeletion).
    void performReviewedCleanup(const NodeIDList& ids, const NodeIDSet& permanentlyDeleting,
                                DeleteOperation deletePermanently = {}, TrashOperation moveToTrash = {});
    // The Quick Cleanup suggestions still on offer, and their allocated size.
    NodeIDList easyCleanupIDs() const override;
    int64_t easyCleanupBytes() const override;
    // Stages every suggestion on offer, one preflight after another.
    void stageEasyCleanup() override;

    // Stages `ids` one after another through `stage`, in the given order:
    // ids already covered by the cleanup list are skipped, and the batch
    // stops at the first that is not added, when the scan changes, when the
    // model turns busy or when a newer batch starts. Refused as a whole
    // while busy or Easy Move runs, without a scan, or when an id is out of
    // range or the scan root (ExplorerReviews.cpp).
    void stageReviewBatch(const NodeIDList& ids) override;
    // Measures on a worker what removing `paths` together would free
    // (excluded folders left out), as storage work: `busy` holds until it
    // ends. False, and `done` never runs, while the model or Easy Move is
    // busy. Otherwise `done` runs on this thread with the outcome, also when
    // `token` cancelled it (ExplorerWork.cpp).
    bool measureRemoval(std::vector<std::string> paths, int64_t entryLimit, diskcore::CancellationToken token,
                        RemovalMeasured done) override;

    // --- Focus and navigation ---
    void refreshFocus() override;
    void open(const diskcore::DiskNode& node) override;
    void openStorage(StorageSection section) override;
    void goUp();
    void reveal(int64_t id) override;
    // Opens node `id` with the desktop's default application when
    // OpenSafety allows it, else shows it in the file manager, and says in
    // the status line what became of it; when nothing could be shown, an
    // alert names the folder and offers to copy its path. Nothing without a
    // scan or for an id outside it (ExplorerOpening.cpp).
    void openItem(int64_t id) override;
    void copyPath(int64_t id);
    void inspectSearchResult(int64_t id) override;
    // Copies the node first: opening may replace the published lists that
    // point into the scan. Nothing for an id outside the scan.
    void inspectNode(int64_t id) override;

    // --- Map items and size texts ---
    std::optional<diskcore::DiskNode> node() const;
    NodeList mapItems() const;
    int64_t mapWeight(const diskcore::DiskNode& node) const;
    int64_t fileEntries(const diskcore::DiskNode& node) const;
    std::string mapLabel(int64_t weight) const;
    diskcore::StorageKind storageKind(const diskcore::DiskNode& node) const;
    std::string itemSizeDescription(const diskcore::DiskNode& node) const;
    std::string folderSizeDescription(const diskcore::DiskNode& node) const;

    // --- Saving and opening scans ---
    const std::string& snapshotDirectory() const override;
    bool snapshotAlreadySaved() const;
    void saveSnapshot();
    // Reloads the history list; `done` runs when this load has ended
    // (published or dropped as superseded).
    void refreshSnapshotHistory(Callback done = {}) override;
    // Moves the saved scans beyond the newest "snapshotRetentionPerRoot"
    // (7...30; anything else does nothing) of each scanned folder to the
    // Trash in the background, then reloads the list; `done` runs at the end
    // (also when nothing was to do).
    void applySnapshotRetention(Callback done = {}) override;
    // Moves one saved scan with its companions to the Trash (the History
    // page's trash action), at once on this thread, then reloads the list; a
    // failure becomes "Could not move all saved metadata to Trash. " + the
    // reason in `snapshotHistoryWarning` after the reload. Does nothing while
    // `snapshotBusy` or `busy` is set. `done` runs after the reload (or at
    // once when refused).
    void trashSavedSnapshot(const SavedScanSnapshot& snapshot, Callback done = {}) override;
    void openSavedScan(const SavedScanSnapshot& snapshot) override;

    // --- Derived texts ---
    // The tray menu's status line: "Scan in progress" while scanning,
    // "Storage operation in progress" while the model, its snapshot work or
    // a conversation export is busy, otherwise the last scan's summary.
    // Makes the feature models the menu line asks (FeatureModel) first.
    std::string menuStatus();
    // The work a quit would interrupt, in one sentence, checked in order:
    // Easy Move, Mac Controls, the scan, other model or snapshot work, a
    // conversation export; none when nothing runs. Makes the feature models
    // the quit review asks first.
    std::optional<std::string> activeWorkDescription();

    // For tools and tests: waits until no worker runs (results may still be
    // queued for the event loop).
    void waitForWorkers() { m_jobs.waitForIdle(); }

    // --- What the feature models see of the model (FeatureHost) ---
    // Counts the scans set (ExplorerScanChanges.cpp).
    uint64_t scanGeneration() const override { return m_scanGeneration; }
    bool lastScanAllowedProtectedFolder() const override { return m_lastScanAllowedProtectedFolder; }

    // Tests: `model` (owned by the test, which removes it again with null)
    // answers for the feature model of its class instead of the module's.
    template <class Feature>
    void setFeature(Feature* model, ExplorerModelSeam) {
        replaceFeature(Feature::staticMetaObject, model);
    }

protected:
    QObject* featureObject(const QMetaObject& type, bool make) override;

private:
    void replaceFeature(const QMetaObject& type, QObject* model);

private:
    struct RunContext;

    // Scan run (ExplorerScanRun.cpp).
    bool isCurrentRun(const QUuid& version) const { return m_scanVersion == version; }
    void runScan(std::shared_ptr<RunContext> run);
    void applyLiveProgress(const QUuid& version, diskcore::ScanProgress report);
    void endRun(const std::shared_ptr<RunContext>& run, std::exception_ptr error, bool cancelled);
    void cleanUpRun(const std::shared_ptr<RunContext>& run);
    // Announces a save of the current scan (its work begun, so what a save
    // holds back is held back from now) and returns the job that writes it;
    // nothing when no save may start.
    std::function<void()> beginSnapshotSave();
    // The automatic save of a published scan is announced with the scan and
    // written once the focus' views of it are published (or could not be
    // made): after the folder's list, whose work it would share the cores
    // with.
    void startPendingAutomaticSave();
    std::vector<std::string> privacyPromptFolders();
    // Scan completion (ExplorerScanCompletion.cpp).
    void publishScan(const std::shared_ptr<RunContext>& run, diskcore::SharedScan result,
                     std::shared_ptr<DerivedScanResults> derived);
    void postCompletionNotice(const std::string& title, const std::string& body);
    // Scan changes (ExplorerScanChanges.cpp).
    void didChangeScan(const diskcore::SharedScan& previous);
    void didChangeExcludedFolders();
    // Staging (ExplorerStaging.cpp).
    struct StagingContext;
    void runStagingCheck(std::shared_ptr<StagingContext> staging, AcknowledgedReviews acknowledged);
    void finishStaging(const std::shared_ptr<StagingContext>& staging, std::exception_ptr error, bool cancelled);
    bool stagingStillApplies(const std::shared_ptr<StagingContext>& staging);
    // Adds `id` to the staged list, or removes it, and records the edit.
    void addStaged(int64_t id);
    void removeStaged(int64_t id);
    // Any thread: reads only the scan and `home`.
    static std::set<int64_t> regenerableCleanupIDs(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                                   std::string_view home);
    // Reviewed cleanup (ExplorerCleanup.cpp).
    struct CleanupRun;
    struct QuickStagingRun;
    void watchCleanup(const std::shared_ptr<CleanupRun>& run);
    bool stagedIsWhatRemains(const CleanupRun& run) const;
    // stagedList(), with the revision of the set it was made from.
    mutable std::shared_ptr<const NodeIDList> m_stagedList;
    mutable std::uint64_t m_stagedListRevision = 0;
    void startCleanupLeg(const std::shared_ptr<CleanupRun>& run);
    void publishCleanupProgress(const std::shared_ptr<CleanupRun>& run, size_t position);
    void takeCleanupChunk(const std::shared_ptr<CleanupRun>& run, CleanupChunk chunk);
    void finishCleanupItem(const std::shared_ptr<CleanupRun>& run, int64_t id, CleanupOutcome outcome);
    void finishCleanup(const std::shared_ptr<CleanupRun>& run, bool cancelled);
    bool cleanupMayGoOn(const std::shared_ptr<CleanupRun>& run);
    void quickStageNext(std::shared_ptr<QuickStagingRun> run);
    // Signing copies (ExplorerInspector.cpp).
    struct SigningCopyRun;
    void signingCopyNext(std::shared_ptr<SigningCopyRun> run);
    void takeSigningCopyCheck(const std::shared_ptr<SigningCopyRun>& run, const JobOutcome<bool>& outcome);
    // Reviews (ExplorerReviews.cpp).
    struct ReviewBatch;
    void reviewBatchNext(std::shared_ptr<ReviewBatch> batch);
    // Keeps `scan` alive while published node lists point into it, and frees
    // replaced trees on a worker.
    void releaseOffThread(diskcore::SharedScan scan);
    std::vector<std::string> readStringList(const char* key) const;
    void writeStringList(const char* key, const std::vector<std::string>& list);
    // What the settings store must tell the owner (a damaged file kept
    // aside, a write that failed): on standard error, and in the window in
    // the message alert, after any message already shown there.
    void tellSettingsNotice(const std::string& sentence);

    // Work (work/ExplorerWork.cpp): the session's own running state in the
    // coordinator's table, and its state published in `busy` and
    // `snapshotBusy`.
    void observeWork();
    void publishWorkFlags();

    std::unique_ptr<ExplorerServices> m_services;
    ExplorerPlatform& m_platform;
    // Declared before every ticket and the jobs that hold them, so that it
    // outlives them.
    WorkCoordinator m_work;
    // The one scan or storage operation the model runs at a time (they hold
    // one another back), and the snapshot save.
    WorkTicket m_busyWork;
    WorkTicket m_snapshotWork;
    // A save of this session has ended: the saving mark on disk (cleared
    // on a worker) is no longer read.
    bool m_snapshotSaveEnded = false;
    BackgroundJobs m_jobs{this};

    bool m_lastScanAllowedProtectedFolder = false;
    uint64_t m_scanGeneration = 0;
    StagedEditLog m_stagedEdits;
    // The feature models; made after everything above, gone before it.
    std::unique_ptr<FeatureSet> m_features;
    // The developer module's report model, of m_features.
    DeveloperReportModel* m_developerReport = nullptr;

    QUuid m_snapshotHistoryGeneration = QUuid::createUuid();
    JobHandle m_reviewBatchTask;
    OptionalUnsigned m_priorScanPeakRSS;
    std::unique_ptr<QTimer> m_memoryTask;
    QUuid m_scanVersion = QUuid::createUuid();
    std::optional<QUuid> m_activeScanVersion;
    JobHandle m_focusTask;
    std::function<void()> m_pendingAutomaticSave;
    bool m_focusListing = false;  // the current focus' views are being made
    QUuid m_focusVersion = QUuid::createUuid();
    JobHandle m_task;
    JobHandle m_savedScanTask;
    std::optional<std::string> m_scopedURL;
    // The message as tellSettingsNotice last set it: a scan's start keeps it.
    std::optional<std::string> m_settingsNoticeMessage;
    // The scans the published node lists point into.
    diskcore::SharedScan m_viewsScan;
    diskcore::SharedScan m_quickWinScan;

public:
    // Read-only views of unpublished state, for the reviewed cleanup and tests.
    const std::optional<std::string>& scopedURL() const { return m_scopedURL; }
    const OptionalUnsigned& priorScanPeakRSS() const { return m_priorScanPeakRSS; }
    const QUuid& scanVersion() const { return m_scanVersion; }
    const QUuid& focusVersion() const { return m_focusVersion; }
    JobHandle& task() { return m_task; }
    JobHandle& reviewBatchTask() { return m_reviewBatchTask; }
};

#undef ZZ_PUBLISHED
#undef ZZ_CHOSEN
#undef ZZ_OBSERVED
#undef ZZ_HOST_CHOSEN_OBSERVER
#undef ZZ_HOST_OBSERVER

}  // namespace zizarer
