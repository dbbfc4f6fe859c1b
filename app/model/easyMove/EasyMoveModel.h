// SPDX-License-Identifier: MIT
// The application's model of Easy Move: reviews, moves, restores and the
// move history, with the engine's calls run one at a time on a worker.
#pragma once

#include <QObject>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/scan/ScanResult.h"
#include "model/ExplorerPlatform.h"

namespace zizarer {

// The engine calls the model makes; the real one is the journal store, tests
// put a fake in its place. Called on the model's worker only.
class EasyMoveEngine {
public:
    virtual ~EasyMoveEngine() = default;
    virtual std::vector<diskcore::EasyMoveRecord> history() = 0;
    // The records and the journal files left out, unreadable; by default
    // history() with none left out.
    virtual diskcore::EasyMoveHistory readHistory() { return {history(), {}}; }
    virtual diskcore::EasyMovePlan prepare(const diskcore::EasyMoveRequest& request,
                                           const diskcore::CancellationToken& cancel) = 0;
    virtual diskcore::EasyMoveRecord execute(const diskcore::EasyMovePlan& plan,
                                             const diskcore::CancellationToken& cancel) = 0;
    virtual diskcore::EasyMoveRecord rollback(const diskcore::Uuid& id, const diskcore::CancellationToken& cancel) = 0;
    // The store in $XDG_DATA_HOME/Zizarer/EasyMoves; throws when that
    // folder cannot be created or reached.
    static std::unique_ptr<EasyMoveEngine> journalStore();
};

// Interface thread only. Outcomes appear in the published values, each change
// followed by `changed()`. Destroying the model cancels the running operation
// and waits for the worker.
class EasyMoveModel : public QObject {
    Q_OBJECT
public:
    using Plan = diskcore::EasyMovePlan;
    using Record = diskcore::EasyMoveRecord;
    // A move the owner asked to review from an item's menu.
    struct ReviewRequest {
        std::string source;
        int64_t expectedID = 0;
        std::string scanRoot;
        std::vector<std::string> excludedFolders;
        // The scan `expectedID` indexes; without it the scan check is skipped.
        diskcore::SharedScan scan;
    };
    // The folder panel the owner answers before a review.
    using FolderPanel = FolderPanelRequest;
    using EngineFactory = std::function<std::unique_ptr<EasyMoveEngine>()>;
    using FolderChooser = std::function<std::optional<std::string>(const FolderPanel&)>;

    static constexpr const char* kInvalidCopies = "Choose up to 200 ordinary duplicate copies per move.";

    // Without a factory, the journal store; without a chooser, no folder is
    // ever chosen (every review stops at its panel).
    explicit EasyMoveModel(EngineFactory engine = {}, FolderChooser chooser = {}, QObject* parent = nullptr);
    ~EasyMoveModel() override;

    bool isPresented() const { return m_isPresented; }
    const std::optional<Plan>& plan() const { return m_plan; }
    const std::vector<Plan>& batchPlans() const { return m_batchPlans; }
    const std::vector<Record>& records() const { return m_records; }
    // The journal files the last listing left out, unreadable, in one
    // sentence that names each ("" when none).
    std::string unreadableSentence() const;
    bool busy() const { return m_busy; }
    const std::optional<std::string>& error() const { return m_error; }
    const std::optional<std::string>& status() const { return m_status; }

    // The sheet closes (the page's "Done"); a ready plan survives.
    void setPresented(bool value);
    // Tests, benchmarks and screenshots stand for running work or a plan.
    void setBusy(bool value);
    void setPlan(std::optional<Plan> value);
    void setBatchPlans(std::vector<Plan> plans);
    void setRecords(std::vector<Record> records);
    void setUnreadable(std::vector<diskcore::EasyMoveUnreadableRecord> unreadable);
    void setStatus(std::optional<std::string> status);
    void setError(std::optional<std::string> error);

    // Opens the sheet on the history (discarding a ready review) and reloads.
    void showHistory();
    // Asks for a destination folder, then plans one move that leaves a link.
    void review(ReviewRequest request);
    // Checks the copies (at most 200 distinct ordinary files of `scan`), asks
    // for one folder, then plans one move per copy, none leaving a link.
    void reviewCopies(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                      const std::vector<std::string>& excludedFolders);
    void confirmMove();
    void confirmBatch();
    void restore(const Record& record);
    // Reads the history again into records() (a failure keeps the old list).
    void reload();
    // The page's "Back to History"/"Cancel Review": only while not busy.
    void discardReview();
    // The page's "Cancel operation".
    void cancelOperation();

    // The last review the item menu asked for (for tests).
    const std::optional<ReviewRequest>& lastReview() const { return m_lastReview; }

    // Asked before a review, confirmation or restore; true when allowed.
    std::function<bool()> operationAllowed = [] { return true; };

signals:
    void changed();

private:
    // Runs `work` on the worker with the engine (built on first use); `done`
    // runs back on the interface thread.
    void post(std::function<void(EasyMoveEngine*)> work);
    void startOperation(std::function<void(EasyMoveEngine&, const diskcore::CancellationToken&)> work);
    void finishOperation();
    void runOnInterface(std::function<void()> step);
    bool mayStart() const { return !m_busy && operationAllowed(); }
    void workerLoop();

    bool m_isPresented = false;
    std::optional<Plan> m_plan;
    std::vector<Plan> m_batchPlans;
    std::vector<Record> m_records;
    std::vector<diskcore::EasyMoveUnreadableRecord> m_unreadable;
    bool m_busy = false;
    std::optional<std::string> m_error;
    std::optional<std::string> m_status;
    std::optional<ReviewRequest> m_lastReview;
    std::optional<diskcore::CancellationToken> m_operation;

    EngineFactory m_factory;
    FolderChooser m_chooser;
    // Worker side.
    std::unique_ptr<EasyMoveEngine> m_engine;
    std::mutex m_queueLock;
    std::condition_variable m_queueReady;
    std::deque<std::function<void()>> m_queue;
    bool m_stopping = false;
    std::thread m_worker;
};

}  // namespace zizarer
