// SPDX-License-Identifier: MIT
// The application's central model: every page reads it and calls it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QUuid>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/scan/CleanupIncompleteReview.h"
#include "diskcore/scan/ScanProgress.h"
#include "diskcore/scan/ScanResult.h"
#include "diskcore/trash/PermanentDeletion.h"
#include "model/BackgroundJobs.h"
#include "model/CleanupEngine.h"
#include "model/CleanupOutcome.h"
#include "model/ExplorerPlatform.h"
#include "model/ExplorerServices.h"
#include "model/FeatureHost.h"
#include "model/FileAgeGranularity.h"
#include "model/FileTypeStats.h"
#include "model/FolderExplanationState.h"
#include "model/HistoryEngine.h"
#include "model/ScanDerivation.h"
#include "model/ScanStorageAccounting.h"
#include "model/StartupCapacity.h"
#include "model/Workspace.h"
#include "model/work/WorkCoordinator.h"
#include "model/agents/AgentAccessModel.h"
#include "model/developer/DeveloperReportModel.h"
#include "model/developer/NpxCacheModel.h"
#include "model/developer/PackageCachesModel.h"
#include "model/duplicates/DuplicateReviewModel.h"
#include "model/appdata/AppDataReviewModel.h"
#include "model/projects/ProjectReviewModel.h"
#include "model/ConversationArchiveModel.h"
#include "model/dashboard/DashboardModel.h"
#include "model/neighbours/DuplicateSearch.h"
#include "model/easymove/EasyMoveModel.h"
#include "diskcore/map/FileAgeHistogram.h"
#include "model/applications/InstalledApplicationsModel.h"
#include "model/mactools/MacToolsSession.h"
#include "model/neighbours/ProjectDependencyDiscovery.h"
#include "model/neighbours/ProjectReview.h"
#include "model/runtime/RuntimeModel.h"
#include "model/neighbours/ScanScheduleModel.h"
#include "model/DeveloperEngine.h"
#include "diskcore/trash/TrashMover.h"

namespace diskcore {
struct LiveRemovalReport;
}

namespace zizarer {

// Names for the property types (a property type may not contain a comma).
using StringList = std::vector<std::string>;
using NodeList = std::vector<diskcore::DiskNode>;
using NodeIDList = std::vector<int64_t>;
using NodeIDSet = std::set<int64_t>;
using OptionalNodeID = std::optional<int64_t>;
using OptionalText = std::optional<std::string>;
using OptionalBytes = std::optional<int64_t>;
using OptionalUnsigned = std::optional<uint64_t>;
using OptionalDate = std::optional<diskcore::Date>;
using FailureTexts = std::map<int64_t, std::string>;
using IncompleteReviews = std::map<int64_t, diskcore::CleanupIncompleteReview>;
using SharedDeveloperReport = std::shared_ptr<const DeveloperReport>;
using SharedMapIndex = std::shared_ptr<const StorageMapIndex>;
using SharedAllocationIndex = std::shared_ptr<const StorageAllocationIndex>;
using OptionalAccounting = std::optional<ScanStorageAccounting>;
using OptionalProgress = std::optional<diskcore::ScanProgress>;
using OptionalCapacity = std::optional<StartupCapacity>;
using OptionalExplanation = std::optional<FolderExplanationState>;
using SavedSnapshots = std::vector<SavedScanSnapshot>;
using ProjectRecords = std::vector<ProjectPurgeRecord>;
using OptionalAppDataReview = std::optional<AppLeftoverReviewResult>;
using DuplicateGroups = std::vector<DuplicateGroup>;
using OptionalAgeHistogram = std::optional<FileAgeHistogram>;
using FileTypeRows = std::vector<FileTypeStat>;
using OptionalFileTypeStats = std::optional<FileTypeStats>;
using OptionalDiscovery = std::optional<ProjectDependencyDiscovery>;
using MacToolsHandle = MacToolsSession*;

// The key that opens the published state's setters to tests and the
// screenshot driver (see ZZ_SEAM_SETTER).
struct ExplorerModelSeam {
    explicit ExplorerModelSeam() = default;
};

// The shared part of a published property: the getter, the NOTIFY signal
// and the assignment that sends `aboutToChange()` before and the signal
// after every assignment (also of an equal value). While a SignalHold is
// open the signal waits for the hold to end. Every assignment and edit
// counts in `m_<name>Revision`, so a large value's owner can tell in
// constant time that nothing touched it since it last looked.
#define ZZ_PROPERTY_CORE(Type, name, Name)                             \
    Q_PROPERTY(Type name READ name NOTIFY name##Changed)               \
public:                                                                \
    const Type& name() const { return m_##name; }                      \
    Q_SIGNAL void name##Changed();                                     \
                                                                       \
private:                                                               \
    std::uint64_t m_##name##Revision = 0;                              \
    void assign##Name(Type value) {                                    \
        ++m_##name##Revision;                                          \
        if (m_heldSignals) {                                           \
            m_##name = std::move(value);                               \
            holdSignal(&ExplorerModel::name##Changed);                 \
            return;                                                    \
        }                                                              \
        emit aboutToChange();                                          \
        m_##name = std::move(value);                                   \
        emit name##Changed();                                          \
    }                                                                  \
    /* The same assignment, changing the value in place: a large */   \
    /* set loses one member without being copied. */                   \
    template <class Edit>                                              \
    void edit##Name(Edit&& edit) {                                     \
        ++m_##name##Revision;                                          \
        if (m_heldSignals) {                                           \
            edit(m_##name);                                            \
            holdSignal(&ExplorerModel::name##Changed);                 \
            return;                                                    \
        }                                                              \
        emit aboutToChange();                                          \
        edit(m_##name);                                                \
        emit name##Changed();                                          \
    }

// Published state is set by the model itself. Tests and the screenshot
// driver, which need a model in a given state, reach the setters through
// this key: `model.setScan(scan, ExplorerModelSeam{})`. Pages and other
// models call the model's operations.
#define ZZ_SEAM_SETTER(Type, Name)                                                 \
public:                                                                            \
    void set##Name(Type value, ExplorerModelSeam) { set##Name(std::move(value)); }

// A published property whose setter only assigns.
#define ZZ_PUBLISHED(Type, name, Name)                                 \
    ZZ_PROPERTY_CORE(Type, name, Name)                                 \
    ZZ_SEAM_SETTER(Type, Name)                                         \
                                                                       \
private:                                                               \
    void set##Name(Type value) { assign##Name(std::move(value)); }     \
    Type m_##name

// A published property whose setter also runs the property's observer
// (defined with the area that owns it).
#define ZZ_OBSERVED(Type, name, Name)                                  \
    ZZ_PROPERTY_CORE(Type, name, Name)                                 \
    ZZ_SEAM_SETTER(Type, Name)                                         \
                                                                       \
private:                                                               \
    void set##Name(Type value);                                        \
    Type m_##name

// A published property the owner chooses through a page (the workspace, the
// map mode, the selection…): its setter is public.
#define ZZ_CHOSEN(Type, name, Name)                                    \
    ZZ_PROPERTY_CORE(Type, name, Name)                                 \
public:                                                                \
    void set##Name(Type value) { assign##Name(std::move(value)); }     \
                                                                       \
private:                                                               \
    Type m_##name

// A chosen property whose setter also runs the property's observer.
#define ZZ_CHOSEN_OBSERVED(Type, name, Name)                           \
    ZZ_PROPERTY_CORE(Type, name, Name)                                 \
public:                                                                \
    void set##Name(Type value);                                        \
                                                                       \
private:                                                               \
    Type m_##name

// The one central model. It lives on the interface thread for the whole
// process; every member must be called there. Long work runs on its private
// worker pool (BackgroundJobs) and is published back here only while the
// generation it started with is current. Destroying the model cancels and
// waits for every job it started.
class ExplorerModel : public QObject, public FeatureHost {
    Q_OBJECT

    ZZ_OBSERVED(StringList, excludedFolders, ExcludedFolders);
    ZZ_PUBLISHED(bool, exclusionResultsStale, ExclusionResultsStale) = false;
    ZZ_OBSERVED(StringList, cleanupRefreshPaths, CleanupRefreshPaths);
    ZZ_CHOSEN(bool, showAbout, ShowAbout) = false;
    ZZ_CHOSEN(bool, showWelcome, ShowWelcome) = false;
    ZZ_PUBLISHED(StringList, lastTrashedURLs, LastTrashedURLs);
    ZZ_PUBLISHED(QUuid, filenameSearchIdentity, FilenameSearchIdentity) = QUuid::createUuid();
    ZZ_OBSERVED(diskcore::SharedScan, scan, Scan);
    ZZ_PUBLISHED(SharedAllocationIndex, allocationIndex, AllocationIndex);
    ZZ_PUBLISHED(OptionalAccounting, scanStorageAccounting, ScanStorageAccounting);
    ZZ_PUBLISHED(StringList, promptAvoidanceFolders, PromptAvoidanceFolders);
    ZZ_CHOSEN(QUuid, aiSessionsRefreshID, AiSessionsRefreshID) = QUuid::createUuid();
    ZZ_CHOSEN(AISessionsSection, aiSessionsSection, AiSessionsSection) = AISessionsSection::sessions;
    ZZ_CHOSEN(Workspace, workspace, Workspace) = Workspace::dashboard;
    ZZ_CHOSEN(StorageSection, storageSection, StorageSection) = StorageSection::explore;
    ZZ_CHOSEN_OBSERVED(MapMode, mode, Mode) = MapMode::treemap;
    ZZ_CHOSEN_OBSERVED(int64_t, focus, Focus) = 0;
    ZZ_CHOSEN(QUuid, storageInspectorRequest, StorageInspectorRequest) = QUuid::createUuid();
    ZZ_CHOSEN(OptionalNodeID, selected, Selected);
    ZZ_CHOSEN_OBSERVED(std::string, search, Search);
    ZZ_CHOSEN_OBSERVED(bool, allocated, Allocated) = true;
    ZZ_CHOSEN(MapMeasure, mapMeasure, MapMeasure) = MapMeasure::bytes;
    ZZ_PUBLISHED(SharedMapIndex, mapIndex, MapIndex);
    ZZ_PUBLISHED(OptionalBytes, volumeFree, VolumeFree);
    ZZ_PUBLISHED(OptionalBytes, volumeCapacity, VolumeCapacity);
    // The display name of the file system that holds the shown scan's root
    // ("btrfs", "ext4"); empty when unknown (a saved scan, an unlisted mount).
    ZZ_PUBLISHED(std::string, scanFileSystem, ScanFileSystem);
    ZZ_PUBLISHED(OptionalProgress, liveProgress, LiveProgress);
    ZZ_PUBLISHED(OptionalCapacity, liveStorageCapacity, LiveStorageCapacity);
    // True while scan or storage work registered with work() runs. The
    // setter, reached through ExplorerModelSeam, stands for such work (tests
    // and the screenshot states): true registers one operation, false ends
    // it.
    ZZ_OBSERVED(bool, busy, Busy) = false;
    ZZ_PUBLISHED(std::string, lastScanSummary, LastScanSummary) = "No scan yet";
    ZZ_OBSERVED(std::string, progress, Progress) = "Choose what to scan to begin";
    ZZ_PUBLISHED(OptionalExplanation, folderExplanation, FolderExplanation);
    ZZ_CHOSEN(OptionalText, message, Message);
    ZZ_PUBLISHED(OptionalText, cacheCommandNotice, CacheCommandNotice);
    ZZ_PUBLISHED(NodeIDSet, staged, Staged);
    ZZ_CHOSEN(bool, deleteNodeCachesPermanently, DeleteNodeCachesPermanently) = true;
    ZZ_PUBLISHED(int64_t, lastPermanentlyDeletedCount, LastPermanentlyDeletedCount) = 0;
    ZZ_PUBLISHED(FailureTexts, quickCleanupFailures, QuickCleanupFailures);
    // What became of each item of the last reviewed cleanup run (cleared
    // when a run starts).
    ZZ_PUBLISHED(CleanupOutcomes, lastCleanupOutcomes, LastCleanupOutcomes);
    ZZ_PUBLISHED(NodeIDList, quickCleanupCandidateIDs, QuickCleanupCandidateIDs);
    // The scan root's largest items, derived with the scan (see
    // largestRootItems in ScanDerivation.h); empty for a scan set without
    // its derivation.
    ZZ_PUBLISHED(NodeIDList, rootLeaders, RootLeaders);
    ZZ_PUBLISHED(IncompleteReviews, incompleteCleanup, IncompleteCleanup);
    ZZ_CHOSEN(bool, showCleanup, ShowCleanup) = false;
    ZZ_PUBLISHED(SavedSnapshots, savedSnapshots, SavedSnapshots);
    ZZ_PUBLISHED(bool, snapshotHistoryLoading, SnapshotHistoryLoading) = false;
    ZZ_PUBLISHED(OptionalText, snapshotHistoryWarning, SnapshotHistoryWarning);
    ZZ_PUBLISHED(OptionalText, snapshotNotice, SnapshotNotice);
    ZZ_PUBLISHED(OptionalDate, lastSavedSnapshotStarted, LastSavedSnapshotStarted);
    ZZ_PUBLISHED(NodeList, visible, Visible);
    ZZ_PUBLISHED(NodeList, ranked, Ranked);
    ZZ_PUBLISHED(OptionalAgeHistogram, ageHistogram, AgeHistogram);
    ZZ_CHOSEN_OBSERVED(FileAgeGranularity, ageGranularity, AgeGranularity) = FileAgeGranularity::monthly;
    ZZ_PUBLISHED(bool, ageRefreshing, AgeRefreshing) = false;
    ZZ_PUBLISHED(OptionalText, ageHistogramError, AgeHistogramError);
    ZZ_PUBLISHED(FileTypeRows, fileTypeRows, FileTypeRows);
    ZZ_PUBLISHED(OptionalFileTypeStats, fileTypeSummary, FileTypeSummary);
    ZZ_PUBLISHED(NodeList, quickWinNodes, QuickWinNodes);
    ZZ_PUBLISHED(NodeList, appNodes, AppNodes);
    ZZ_PUBLISHED(int64_t, fileCount, FileCount) = 0;
    // True while a snapshot save or retention registered with work() runs;
    // the setter stands for such work as `setBusy` does.
    ZZ_OBSERVED(bool, snapshotBusy, SnapshotBusy) = false;
    ZZ_PUBLISHED(OptionalDiscovery, projectDependencies, ProjectDependencies);
    ZZ_PUBLISHED(bool, projectDependenciesBusy, ProjectDependenciesBusy) = false;
    ZZ_PUBLISHED(double, analysisElapsed, AnalysisElapsed) = 0;
    ZZ_PUBLISHED(double, insightsElapsed, InsightsElapsed) = 0;
    ZZ_PUBLISHED(OptionalUnsigned, scanPeakRSS, ScanPeakRSS);
    ZZ_PUBLISHED(MacToolsHandle, macTools, MacTools) = nullptr;

public:
    static constexpr int kAgentHttpPort = 51736;

    // Reads the two persisted lists from the settings; creates the
    // Applications, Dashboard, runtime, project review and App Data review
    // models; starts nothing else.
    // `platform` must outlive the model. Never fails.
    explicit ExplorerModel(ExplorerServices services, ExplorerPlatform& platform, QObject* parent = nullptr);
    // Cancels every job the model started and waits for them to end.
    ~ExplorerModel() override;

    // --- Ownership (feature models) ---
    // The running operations and which of them hold back which request.
    WorkCoordinator& work() override { return m_work; }
    const WorkCoordinator& work() const { return m_work; }
    InstalledApplicationsModel& installedApplications() { return *m_installedApplications; }
    // After an application moved to the Trash: the loaded scan's root joins
    // cleanupRefreshPaths (once) when the application lay inside it.
    void noteRemovedApplication(const std::string& path);
    DuplicateReviewModel& duplicates() { return *m_duplicates; }
    const DuplicateReviewModel& duplicates() const { return *m_duplicates; }
    DeveloperReportModel& developerReport() { return *m_developerReportModel; }
    const DeveloperReportModel& developerReport() const { return *m_developerReportModel; }
    DashboardModel& dashboard() { return *m_dashboard; }
    RuntimeModel& runtime() { return *m_runtime; }
    // Created on first use, then the same instance.
    ConversationArchiveModel& conversationArchive();
    EasyMoveModel& moves();
    AgentAccessModel& agentAccess();
    ScanScheduleModel& scanSchedule();
    ProjectReviewModel& projectReview() { return *m_projectReview; }
    AppDataReviewModel& appDataReview() { return *m_appDataReview; }
    // The npx cache entries of the loaded scan, and the package tools' rows.
    NpxCacheModel& npxCache() { return *m_npxCache; }
    PackageCachesModel& packageCaches() { return *m_packageCaches; }
    bool hasAgentAccess() const { return m_agentAccess != nullptr; }
    bool hasConversationArchive() const { return m_conversationArchive != nullptr; }
    bool hasMoves() const { return m_moves != nullptr; }
    // Creates the Mac Controls session on first call (passing the exclusions
    // and forwarding its change notices); the same session afterwards.
    MacToolsSession& macToolsSession();
    // Shows the archive page of the AI Sessions workspace with `provider`
    // chosen (left unchanged while an export runs).
    void openConversationArchive(ConversationArchiveModel::Provider provider);

    // --- Scan run ---
    // Starts a scan of `path` unless the model is busy, Easy Move is busy or
    // holds a plan, a snapshot job runs or Mac Controls is busy (silently).
    void start(const std::string& path, std::optional<Workspace> destination, bool allowProtectedFolder,
               bool notifyOnCompletion, bool background);
    // Shows the folder chooser and scans the chosen folder.
    void chooseFolder(std::optional<Workspace> destination);
    // Stops the running scan and the model's other cancellable jobs.
    void cancel();
    bool isScanning() const { return m_activeScanVersion.has_value(); }
    // The run identifier of the running scan, none while idle.
    std::optional<QUuid> activeScanVersion() const { return m_activeScanVersion; }
    void sampleMemory();
    std::optional<std::string> scanScheduleBlockReason();
    // scanScheduleBlockReason() without the owner's place in the window:
    // the running work, open reviews and waiting selections that keep
    // exclusive work (a git worktree review) from starting.
    std::optional<std::string> exclusiveWorkBlockReason();
    // Shows `line` in the status line (an outcome a feature reports).
    void announceStatus(std::string line) { setProgress(std::move(line)); }
    struct ScheduleCandidate {
        std::string path;
        bool allowProtectedFolder = false;
    };
    std::optional<ScheduleCandidate> scanScheduleCandidate() const;
    bool beginScheduledScan(const std::string& path, bool allowProtectedFolder);

    // --- Scan changes and exclusions ---
    void addExcludedFolders(const std::vector<std::string>& paths);
    void removeExcludedFolder(const std::string& path);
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

    // --- Staging ---
    using Authorization = std::function<bool()>;
    using Callback = std::function<void()>;
    void stage(int64_t id, Authorization authorization = {}, Callback didStage = {}, Callback didFinish = {});
    void unstage(int64_t id) override;
    bool hasAncestor(int64_t id, const NodeIDSet& ids) const;
    std::optional<int64_t> stagedExclusiveBytes() const;
    // Shows the incomplete-check alert; true only for "Add Anyway".
    bool showIncompleteReview(const diskcore::CleanupIncompleteReview& review, const std::string& name,
                              bool allowsOverride);
    std::optional<ConversationArchiveModel::Provider> sessionProvider(int64_t id) const;
    // The inspector's "Review signing copies" for the store folder `storeID`
    // (ExplorerInspector.cpp). Does nothing without a scan, while busy or
    // while Easy Move or Mac Controls runs, or for a node that is not the
    // store.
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
    NodeIDList easyCleanupIDs() const;
    int64_t easyCleanupBytes() const;
    // Stages every suggestion on offer, one preflight after another.
    void stageEasyCleanup();

    // --- Package cache cleaners (ExplorerPackageCleaning.cpp) ---
    // Why a cleaner run of the reviewed `cache` may not start now, as the
    // sentence the review sheet shows; none when it may. Guards in order:
    // other work runs (a scan, storage work, Easy Move, a snapshot job, Mac
    // Controls, an export), items are staged, the cache is excluded.
    std::optional<std::string> packageCleanerBlocker(const std::string& cache) const;
    // Runs `tool`'s own cleaner after asking it again for its cache (which
    // must still be `cache`) on the model's workers; silently does nothing
    // while packageCleanerBlocker() names a reason. Publishes busy, progress,
    // cacheCommandNotice and, after the cleaner ran, cleanupRefreshPaths.
    // cancel() stops it.
    void cleanPackageCache(const PackageCacheTool& tool, const std::string& executable, const std::string& cache);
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
    using RemovalMeasured = std::function<void(JobOutcome<diskcore::LiveRemovalReport>&)>;
    bool measureRemoval(std::vector<std::string> paths, int64_t entryLimit, diskcore::CancellationToken token,
                        RemovalMeasured done);

    // --- Focus and navigation ---
    void refreshFocus();
    void open(const diskcore::DiskNode& node);
    void openStorage(StorageSection section);
    void goUp();
    void reveal(int64_t id);
    // Opens node `id` with the desktop's default application when
    // OpenSafety allows it, else shows it in the file manager, and says in
    // the status line what became of it; when nothing could be shown, an
    // alert names the folder and offers to copy its path. Nothing without a
    // scan or for an id outside it (ExplorerOpening.cpp).
    void openItem(int64_t id);
    void copyPath(int64_t id);
    // Copies the folder-explanation prompt of node `id` and says so in the
    // status line; nothing when the node has none.
    void copyFolderPrompt(int64_t id);
    void inspectSearchResult(int64_t id);

    // --- Map items and size texts ---
    std::optional<diskcore::DiskNode> node() const;
    NodeList mapItems() const;
    int64_t mapWeight(const diskcore::DiskNode& node) const;
    int64_t fileEntries(const diskcore::DiskNode& node) const;
    std::string mapLabel(int64_t weight) const;
    StorageKind storageKind(const diskcore::DiskNode& node) const;
    std::string itemSizeDescription(const diskcore::DiskNode& node) const;
    std::string folderSizeDescription(const diskcore::DiskNode& node) const;

    // --- Saving and opening scans ---
    const std::string& snapshotDirectory() const { return m_services.historyDirectory; }
    bool snapshotAlreadySaved() const;
    void saveSnapshot();
    // Reloads the history list; `done` runs when this load has ended
    // (published or dropped as superseded).
    void refreshSnapshotHistory(Callback done = {});
    // Moves the saved scans beyond the newest "snapshotRetentionPerRoot"
    // (7...30; anything else does nothing) of each scanned folder to the
    // Trash in the background, then reloads the list; `done` runs at the end
    // (also when nothing was to do).
    void applySnapshotRetention(Callback done = {});
    // Moves one saved scan with its companions to the Trash (the History
    // page's trash action), at once on this thread, then reloads the list; a
    // failure becomes "Could not move all saved metadata to Trash. " + the
    // reason in `snapshotHistoryWarning` after the reload. Does nothing while
    // `snapshotBusy` or `busy` is set. `done` runs after the reload (or at
    // once when refused).
    void trashSavedSnapshot(const SavedScanSnapshot& snapshot, Callback done = {});
    void openSavedScan(const SavedScanSnapshot& snapshot);

    // --- Folder explanation, dependency discovery ---
    void explainFolder(int64_t id);
    void dismissFolderExplanation();
    std::optional<std::string> folderPrompt(int64_t id) const;
    std::optional<DeveloperCategory> cleanupCategory(int64_t id) const;

    // --- Derived texts ---
    // The tray menu's status line: "Scan in progress" while scanning,
    // "Storage operation in progress" while the model, its snapshot work or
    // a conversation export is busy, otherwise the last scan's summary.
    // Creates the conversation archive model when it does not exist yet.
    std::string menuStatus();
    // The work a quit would interrupt, in one sentence, checked in order:
    // Easy Move, Mac Controls, the scan, other model or snapshot work, a
    // conversation export; none when nothing runs. Creates the Easy Move and
    // conversation archive models when they do not exist yet.
    std::optional<std::string> activeWorkDescription();

    // For tools and tests: waits until no worker runs (results may still be
    // queued for the event loop).
    void waitForWorkers() { m_jobs.waitForIdle(); }
    ExplorerPlatform& platform() override { return m_platform; }
    const ExplorerServices& services() const override { return m_services; }

    // --- What the feature models see of the model (FeatureHost) ---
    // The scan, the exclusions, the staged list, unstage, the batch stager
    // and the work coordinator are the members above.
    // Counts the scans set (ExplorerScanChanges.cpp).
    uint64_t scanGeneration() const override { return m_scanGeneration; }
    void stageNode(int64_t id) override { stage(id); }
    bool isBusy() const override { return m_busy; }
    const SharedDeveloperReport& currentDeveloperReport() const override { return m_developerReportModel->report(); }
    void showMessage(const std::string& sentence) override { setMessage(sentence); }
    // Copies the node first: opening may replace the published lists that
    // point into the scan. Nothing for an id outside the scan.
    void inspectNode(int64_t id) override;
    void changeTogether(const std::function<void()>& change) override;
    void announce(QObject& feature, const QMetaMethod& signal) override;

signals:
    // Sent before every assignment of a published property.
    void aboutToChange();

private:
    struct RunContext;

    // Makes a group of assignments appear as one change: while the outermost
    // hold is open, every assignment takes effect at once but its signal is
    // held back; when that hold ends, each held signal is sent once, in the
    // order of its first assignment, so every slot sees the whole new state.
    // aboutToChange() goes out once, when the outermost hold opens. A slot
    // that assigns afterwards is not held. Interface thread only.
    class SignalHold {
    public:
        explicit SignalHold(ExplorerModel& model);
        ~SignalHold();
        SignalHold(const SignalHold&) = delete;
        SignalHold& operator=(const SignalHold&) = delete;

    private:
        ExplorerModel& m_model;
        bool m_outermost;
    };
    using ChangeSignal = void (ExplorerModel::*)();
    void holdSignal(ChangeSignal signal) { holdSignal(*this, QMetaMethod::fromSignal(signal)); }
    // The change signals held back, with their senders (the model and its
    // feature models).
    void holdSignal(QObject& sender, const QMetaMethod& signal);
    struct HeldSignal {
        QObject* sender;
        QMetaMethod signal;
    };
    std::optional<std::vector<HeldSignal>> m_heldSignals;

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
    // Any thread: reads only the scan and `home`.
    static std::set<int64_t> regenerableCleanupIDs(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                                   std::string_view home);
    // Reviewed cleanup (ExplorerCleanup.cpp).
    struct CleanupRun;
    struct QuickStagingRun;
    void cleanupNextItem(std::shared_ptr<CleanupRun> run);
    void cleanupAfterChecks(std::shared_ptr<CleanupRun> run);
    struct CleanupChecks;
    struct CleanupItemWork;
    struct CleanupRemoval;
    CleanupItemWork cleanupItemWork(const std::shared_ptr<CleanupRun>& run, size_t index);
    void takeCleanupChecks(std::shared_ptr<CleanupRun> run, int64_t id, JobOutcome<CleanupChecks>& outcome);
    void takeCleanupRemoval(const std::shared_ptr<CleanupRun>& run, int64_t id, CleanupRemoval removal);
    void finishCleanupItem(const std::shared_ptr<CleanupRun>& run, int64_t id, CleanupOutcome outcome);
    void finishCleanup(const std::shared_ptr<CleanupRun>& run, bool cancelled);
    bool cleanupMayGoOn(const std::shared_ptr<CleanupRun>& run);
    void quickStageNext(std::shared_ptr<QuickStagingRun> run);
    // The agents' permission re-check of staged items: true while every
    // agent-staged item is still backed by an approved request.
    bool stagedPermissionsStillHold();
    // Reviews (ExplorerReviews.cpp).
    struct ReviewBatch;
    void reviewBatchNext(std::shared_ptr<ReviewBatch> batch);
    bool easyMoveRuns() const;
    // Focus (ExplorerFocus.cpp).
    void startAgeComputation(const QUuid& generation, diskcore::SharedScan scan, int64_t focus);
    // Drivers (ExplorerDrivers.cpp).
    void discoverProjectDependencies(std::vector<std::string> promptAvoidanceFolders);
    // Keeps `scan` alive while published node lists point into it, and frees
    // replaced trees on a worker.
    void releaseOffThread(diskcore::SharedScan scan);
    diskcore::DefaultsStore& defaults() const { return *m_services.defaults; }
    std::vector<std::string> readStringList(const char* key) const;
    void writeStringList(const char* key, const std::vector<std::string>& list);
    // What the settings store must tell the owner (a damaged file kept
    // aside, a write that failed): on standard error, and in the window in
    // the message alert, after any message already shown there.
    void tellSettingsNotice(const std::string& sentence);

    // Work (work/ExplorerWork.cpp): publishes the coordinator's state in
    // `busy` and `snapshotBusy`.
    void observeWork();
    void publishWorkFlags();

    ExplorerServices m_services;
    ExplorerPlatform& m_platform;
    // Declared before every ticket and the jobs that hold them, so that it
    // outlives them.
    WorkCoordinator m_work;
    // The one scan or storage operation the model runs at a time (they hold
    // one another back), and the snapshot save.
    WorkTicket m_busyWork;
    WorkTicket m_snapshotWork;
    BackgroundJobs m_jobs{this};

    bool m_lastScanAllowedProtectedFolder = false;
    uint64_t m_scanGeneration = 0;
    std::unique_ptr<InstalledApplicationsModel> m_installedApplications;
    std::unique_ptr<DuplicateReviewModel> m_duplicates;
    std::unique_ptr<DeveloperReportModel> m_developerReportModel;
    std::unique_ptr<ProjectReviewModel> m_projectReview;
    std::unique_ptr<AppDataReviewModel> m_appDataReview;
    std::unique_ptr<NpxCacheModel> m_npxCache;
    std::unique_ptr<PackageCachesModel> m_packageCaches;
    std::unique_ptr<DashboardModel> m_dashboard;
    std::unique_ptr<ConversationArchiveModel> m_conversationArchive;
    std::unique_ptr<RuntimeModel> m_runtime;
    std::unique_ptr<EasyMoveModel> m_moves;
    std::unique_ptr<AgentAccessModel> m_agentAccess;
    std::unique_ptr<ScanScheduleModel> m_scanSchedule;
    std::unique_ptr<MacToolsSession> m_macToolsSession;
    QMetaObject::Connection m_macToolsSubscription;

    QUuid m_snapshotHistoryGeneration = QUuid::createUuid();
    JobHandle m_reviewBatchTask;
    JobHandle m_ageTask;
    OptionalUnsigned m_priorScanPeakRSS;
    std::unique_ptr<QTimer> m_memoryTask;
    QUuid m_scanVersion = QUuid::createUuid();
    std::optional<QUuid> m_activeScanVersion;
    JobHandle m_focusTask;
    std::function<void()> m_pendingAutomaticSave;
    bool m_focusListing = false;  // the current focus' views are being made
    QUuid m_focusVersion = QUuid::createUuid();
    JobHandle m_task;
    JobHandle m_cacheCommandTask;
    JobHandle m_savedScanTask;
    JobHandle m_projectDependenciesTask;
    std::optional<std::string> m_scopedURL;
    // The message as tellSettingsNotice last set it: a scan's start keeps it.
    std::optional<std::string> m_settingsNoticeMessage;
    // The scans the published node lists point into.
    diskcore::SharedScan m_viewsScan;
    diskcore::SharedScan m_quickWinScan;

public:
    // Read-only views of unpublished state, for the reviewed cleanup and tests.
    bool lastScanAllowedProtectedFolder() const { return m_lastScanAllowedProtectedFolder; }
    const std::optional<std::string>& scopedURL() const { return m_scopedURL; }
    const OptionalUnsigned& priorScanPeakRSS() const { return m_priorScanPeakRSS; }
    const QUuid& scanVersion() const { return m_scanVersion; }
    const QUuid& focusVersion() const { return m_focusVersion; }
    JobHandle& task() { return m_task; }
    JobHandle& cacheCommandTask() { return m_cacheCommandTask; }
    JobHandle& reviewBatchTask() { return m_reviewBatchTask; }
    BackgroundJobs& jobs() override { return m_jobs; }
};

#undef ZZ_PUBLISHED
#undef ZZ_OBSERVED
#undef ZZ_PROPERTY_CORE

}  // namespace zizarer
