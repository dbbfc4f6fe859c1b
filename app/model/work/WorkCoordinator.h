// SPDX-License-Identifier: MIT
// The one answer to "is something busy?": the long operations that run, and
// the table of which of them hold back which request.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace zizarer {

// Every kind of long operation. Kinds of one class are told to the owner in
// the same sentence and hold back the same requests.
enum class WorkKind : uint8_t {
    scan,
    savedScanOpen,
    cleanupCheck,        // the staging preflight of one or more items
    cleanupRun,          // the reviewed cleanup's removals
    quickCleanupStaging,
    removalMeasurement,
    storageOperation,    // model work with no closer name (tools, tests)
    snapshotSave,
    snapshotRetention,
    conversationExport,
    duplicateSearch,
    projectReview,
    appDataReview,
    easyMove,            // a reviewed move or restore
    macControls,
    packageCleaner,
    gitWorktreeReview,   // from opening a worktree review until it ends
    applications,        // installed apps: discovery, sizes, a removal's checks, the running programs
    applicationRemoval,  // moving a reviewed app to the Trash
    folderExplanation,   // a local agent explaining a folder, and its sheet while open
    projectDependencies, // the project dependency discovery after a scan of the caches
    ageHistogram,        // the age map's histogram of the focused folder
    // What the owner has open or waiting rather than work that runs: it holds
    // back the requests that need the owner's attention elsewhere.
    staging,             // items are on the cleanup list
    cleanupSheet,        // the cleanup review sheet is open
    incompleteCleanup,   // an incomplete check was accepted for a staged item
    easyMovePlan,        // an Easy Move plan waits for its review
    easyMoveSheet,       // the Easy Move sheet is shown
    archiveReview,       // the conversation archive's cleanup review is open
    applicationReview,   // app discovery runs or a removal review is open
    snapshotHistory,     // the saved-scan list is being read
    agentRequests,       // an agent request or pairing waits for review
    modalWindow,         // a dialog or review sheet of the window is open
};
inline constexpr size_t kWorkKindCount = static_cast<size_t>(WorkKind::modalWindow) + 1;

// What the owner is told about and what the published flags show.
enum class WorkClass : uint8_t {
    easyMove,
    macControls,
    scan,
    storage,   // the model's `busy` flag (with the scan)
    snapshot,  // the model's `snapshotBusy` flag
    conversationExport,
    duplicateSearch,
    projectReview,
    appDataReview,
    applications,
    analysis,  // a storage analysis besides the reviews (dependencies, ages)
    folderExplanation,
    staging,
    cleanupSheet,
    incompleteCleanup,
    easyMovePlan,
    easyMoveSheet,
    archiveReview,
    applicationReview,
    snapshotHistory,
    agentRequests,
    modalWindow,
};

// What the owner (or a timer) asks for that running work may hold back.
// The classes each one waits for are in the table in WorkCoordinator.cpp.
enum class WorkRequest : uint8_t {
    startScan,          // a scan, or opening a saved scan
    stageCleanup,       // staging one item, the reviewed cleanup, signing copies
    changeStorage,      // batch staging, a cleanup run, removal measurement,
                        // snapshot retention, the rescan after a cleanup
    saveSnapshot,
    trashSnapshot,
    changeExclusions,
    findDuplicates,     // also staging duplicate copies
    easyMoveOperation,  // also installing an update
    openSavedScan,
    rescanAfterCleanup,
    // Exclusive work: a scheduled scan or a git worktree review, which waits
    // for everything the owner has open; each blocker has its sentence.
    exclusiveWork,
    packageCleaner,        // running a package manager's own cache cleaner
    reviewPackageCleaner,  // opening a cleaner's review sheet
    agentScan,             // a scan an agent asks for (the tool returns the sentence)
    macControlsOperation,  // what Mac Controls waits for of the session's own work
};

// Tracks the running operations of one model. Operations the model starts
// register with begin() and hold the ticket until they end; feature models
// that keep their own state are observed through a probe. Interface thread
// only; the probes must not outlive what they ask.
class WorkCoordinator : public QObject {
    Q_OBJECT

public:
    // A registered operation: ends when finished or destroyed. Move-only;
    // an empty ticket ends nothing, nor does one that outlives its
    // coordinator (a queued callback dropped after the model).
    class Ticket {
    public:
        Ticket() = default;
        Ticket(Ticket&& other) noexcept;
        Ticket& operator=(Ticket&& other) noexcept;
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        ~Ticket() { finish(); }
        // Ends the operation (nothing when empty or already ended).
        void finish();
        bool active() const { return !m_coordinator.isNull(); }

    private:
        friend class WorkCoordinator;
        Ticket(WorkCoordinator* coordinator, uint64_t id) : m_coordinator(coordinator), m_id(id) {}
        QPointer<WorkCoordinator> m_coordinator;
        uint64_t m_id = 0;
    };

    struct Entry {
        WorkKind kind;
        std::string description;
        std::function<void()> cancel;
    };

    explicit WorkCoordinator(QObject* parent = nullptr) : QObject(parent) {}

    // Registers an operation of `kind`; `changed()` is sent before this
    // returns. `cancel` (may be empty) is run by cancelAll().
    [[nodiscard]] Ticket begin(WorkKind kind, std::string description, std::function<void()> cancel = {});
    // A kind whose owner keeps its own running state: `running` is asked
    // whenever the kind is looked at. One probe per kind; a new one replaces
    // the old; an empty function removes it.
    void observe(WorkKind kind, std::function<bool()> running);

    // True while a ticket of `kind` is held or its probe says so.
    bool isRunning(WorkKind kind) const;
    bool isRunning(WorkClass workClass) const;
    // True while a ticket of the class is held (probes are not asked): what
    // the model's `busy` and `snapshotBusy` flags show.
    bool isRegistered(WorkClass workClass) const;
    // The class of running work that holds `request` back, the first in the
    // request's row; none when the request may go ahead.
    std::optional<WorkClass> blocker(WorkRequest request) const;
    bool allows(WorkRequest request) const { return !blocker(request).has_value(); }
    // The sentence the owner (or an agent) is told of that blocker: the one
    // the request's row gives it; none when the request may go ahead or its
    // row gives none (a silent refusal).
    std::optional<std::string> blockReason(WorkRequest request) const;
    // The quit review's sentence for the first running class in its order
    // (Easy Move, Mac Controls, scan, storage or snapshot work, export);
    // none when nothing the owner would lose runs.
    std::optional<std::string> activeWorkDescription() const;
    // The tray menu's line: "Scan in progress" while scanning, "Storage
    // operation in progress" while storage, snapshot or export work runs,
    // else none (the caller shows the last scan's summary).
    std::optional<std::string> menuStatus() const;
    // The operations registered with begin() that still run, oldest first.
    std::vector<Entry> running() const;
    // Runs the cancel of every registered operation (their tickets stay
    // until their owners finish them).
    void cancelAll();

    static WorkClass classOf(WorkKind kind);
    // The quit review's sentence for a class; none for classes it does not
    // name.
    static std::optional<std::string> quitSentence(WorkClass workClass);
    // The classes that hold back `request`, in the order of its row.
    static std::vector<WorkClass> blockers(WorkRequest request);
    // A kind of work of `workClass` beyond the built-in ones (a feature that
    // needs a kind of its own): a new value for the life of the process.
    // Interface thread.
    static WorkKind declareKind(WorkClass workClass);

signals:
    // Sent after a ticket begins or ends.
    void changed();

private:
    struct Running {
        uint64_t id;
        Entry entry;
    };
    void end(uint64_t id);

    uint64_t m_nextID = 1;
    std::vector<Running> m_running;
    // By kind, built-in and declared.
    std::vector<std::function<bool()>> m_probes;
};

using WorkTicket = WorkCoordinator::Ticket;

}  // namespace zizarer
