// SPDX-License-Identifier: MIT
#include "model/easyMove/EasyMoveModel.h"

#include <QMetaObject>
#include <QPointer>
#include <pthread.h>

#include <set>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Threads.h"
#include "model/AppLog.h"
#include "model/easyMove/EasyMoveModule.h"

namespace zizarer {

namespace {

using diskcore::CancellationToken;

// An engine whose every call fails with one sentence: how a store that
// cannot be opened, or work that has no thread to run on, reaches the
// operation that asked.
struct FailingEngine final : EasyMoveEngine {
    explicit FailingEngine(std::string reason) : text(std::move(reason)) {}
    std::string text;
    // Being noreturn, this lets the overrides below that return records or plans do without a
    // return statement.
    [[noreturn]] void fail() { throw diskcore::EngineError("EasyMoveStore", 1, text); }
    // The base class's readHistory() calls this one, so reading the history fails with the same
    // sentence although it is not overridden here.
    std::vector<diskcore::EasyMoveRecord> history() override { fail(); }
    diskcore::EasyMovePlan prepare(const diskcore::EasyMoveRequest&, const CancellationToken&) override { fail(); }
    diskcore::EasyMoveRecord execute(const diskcore::EasyMovePlan&, const CancellationToken&) override { fail(); }
    diskcore::EasyMoveRecord rollback(const diskcore::Uuid&, const CancellationToken&) override { fail(); }
};

class JournalStore final : public EasyMoveEngine {
public:
    // Opening the store happens in the constructor, so a journal folder that cannot be used shows
    // up as an exception from the factory, which the model catches on its worker.
    JournalStore() : m_store(diskcore::EasyMoveStore::defaultJournalDirectory()) {}
    std::vector<diskcore::EasyMoveRecord> history() override { return m_store.history(); }
    // Overridden because the inherited version reports no unreadable journal files; the store's
    // own listing carries them along with the records.
    diskcore::EasyMoveHistory readHistory() override { return m_store.readHistory(); }
    diskcore::EasyMovePlan prepare(const diskcore::EasyMoveRequest& request, const CancellationToken& cancel) override {
        return m_store.prepare(request, cancel);
    }
    diskcore::EasyMoveRecord execute(const diskcore::EasyMovePlan& plan, const CancellationToken& cancel) override {
        return m_store.execute(plan, cancel);
    }
    diskcore::EasyMoveRecord rollback(const diskcore::Uuid& id, const CancellationToken& cancel) override {
        return m_store.rollback(id, cancel);
    }

private:
    diskcore::EasyMoveStore m_store;
};

// The sentence of a failure; cancellation is told apart by the caller.
std::string textOf(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::exception& error) {
        return error.what();
    }
    return "The operation failed.";
}

// Rethrows the stored exception to learn its type. The pointer must not be null, so callers test
// for a failure first.
bool isCancellation(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const diskcore::CancelledError&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

std::unique_ptr<EasyMoveEngine> EasyMoveEngine::journalStore() { return std::make_unique<JournalStore>(); }

EasyMoveModel::EasyMoveModel(EngineFactory engine, FolderChooser chooser, QObject* parent)
    : QObject(parent),
      m_factory(engine ? std::move(engine) : EngineFactory(&EasyMoveEngine::journalStore)),
      m_chooser(std::move(chooser)) {}

// Cancelling comes first so that a running engine call can stop early and the join does not have
// to wait for the whole operation. The join must finish before the members go, since queued jobs
// use the model through a plain `this`.
EasyMoveModel::~EasyMoveModel() {
    if (m_operation) {
        m_operation->cancel();
    }
    {
        std::lock_guard lock(m_queueLock);
        // Set under the queue's lock; otherwise the worker could test the condition, miss the
        // change and the notification, and then sleep forever while the destructor waits in
        // join().
        m_stopping = true;
    }
    m_queueReady.notify_all();
    if (m_worker.joinable()) {
        m_worker.join();
    }
}

void EasyMoveModel::workerLoop() {
    pthread_setname_np(pthread_self(), "zz.easymove");
    while (true) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_queueLock);
            m_queueReady.wait(lock, [&] { return m_stopping || !m_queue.empty(); });
            // Stopping takes effect only when the queue is empty. With two jobs still queued at
            // destruction, both run, the first wait returning at once for each, and the third pass
            // ends the thread.
            if (m_queue.empty()) {
                return;
            }
            job = std::move(m_queue.front());
            m_queue.pop_front();
        }
        // Run after the lock is released, so the interface thread can queue more work while a long
        // move is under way.
        job();
    }
}

// Queues work for the one worker thread, which is started by the first call. Jobs run in the order
// they were posted, so a reload posted after an operation sees the journal as that operation left
// it. Work receives a null engine when the factory threw, and must handle that.
void EasyMoveModel::post(std::function<void(EasyMoveEngine*)> work) {
    if (!m_worker.joinable()) {
        if (auto worker = diskcore::tryStartThread("zz.easymove", [this] { workerLoop(); })) {
            m_worker = std::move(*worker);
        } else {
            // Without a worker, every engine call fails with the reason.
            FailingEngine failing(diskcore::kNoThreadMessage);
            // Here the work runs at once on the calling thread, with an engine that only throws.
            // Its outcome still goes through runOnInterface(), so it arrives after the caller has
            // returned, as it would from the worker. The next post() tries to start the thread
            // again.
            work(&failing);
            return;
        }
    }
    {
        std::lock_guard lock(m_queueLock);
        m_queue.push_back([this, work = std::move(work)] {
            // The engine is built here rather than in the constructor, so that opening the journal
            // does not hold up the interface. While the worker lives, only its jobs touch
            // `m_engine`, which is why it needs no lock.
            if (!m_engine) {
                try {
                    m_engine = m_factory();
                } catch (...) {
                    // Each call then reports Easy Move as unavailable.
                    logFailure(lcEasyMove, "Could not open the Easy Move journal");
                    work(nullptr);
                    return;
                }
            }
            work(m_engine.get());
        });
    }
    m_queueReady.notify_one();
}

// Carries a result from the worker to the thread the model lives on. The call is queued even when
// made from that same thread, so steps run in the order they were posted and never inside the
// caller. The guarded pointer skips the step if the model is gone by then.
void EasyMoveModel::runOnInterface(std::function<void()> step) {
    QPointer<EasyMoveModel> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, step = std::move(step)] {
            if (self) step();
        },
        Qt::QueuedConnection);
}

// Like the setters below, this emits `changed()` on every assignment, even when the value stays
// the same.
void EasyMoveModel::setPresented(bool value) {
    m_isPresented = value;
    emit changed();
}
void EasyMoveModel::setBusy(bool value) {
    m_busy = value;
    emit changed();
}
void EasyMoveModel::setPlan(std::optional<Plan> value) {
    m_plan = std::move(value);
    emit changed();
}
void EasyMoveModel::setBatchPlans(std::vector<Plan> plans) {
    m_batchPlans = std::move(plans);
    emit changed();
}
void EasyMoveModel::setRecords(std::vector<Record> records) {
    m_records = std::move(records);
    emit changed();
}
void EasyMoveModel::setUnreadable(std::vector<diskcore::EasyMoveUnreadableRecord> unreadable) {
    m_unreadable = std::move(unreadable);
    emit changed();
}
std::string EasyMoveModel::unreadableSentence() const {
    return diskcore::EasyMoveStore::unreadableSentence(m_unreadable);
}
void EasyMoveModel::setStatus(std::optional<std::string> status) {
    m_status = std::move(status);
    emit changed();
}
void EasyMoveModel::setError(std::optional<std::string> error) {
    m_error = std::move(error);
    emit changed();
}

// The history is read on the worker and published in one step, so records and unreadable files
// always come from the same listing. After a null engine it tries the factory once more, and a
// success is kept for later calls.
void EasyMoveModel::reload() {
    post([this](EasyMoveEngine* engine) {
        diskcore::EasyMoveHistory history;
        std::optional<std::string> failure;
        try {
            if (!engine) {
                m_engine = m_factory();  // throws the reason again
                engine = m_engine.get();
            }
            history = engine->readHistory();
        } catch (...) {
            failure = textOf(std::current_exception());
        }
        runOnInterface([this, history = std::move(history), failure]() mutable {
            if (failure) {
                // An operation's own sentence (how many moved before it stopped) says more
                // than the store failing again behind it; keep it.
                if (!m_error) {
                    m_error = failure;
                }
            } else {
                m_records = std::move(history.records);
                m_unreadable = std::move(history.unreadable);
            }
            emit changed();
        });
    });
}

void EasyMoveModel::showHistory() {
    // Refused while busy, since clearing the plan and status would wipe what the running operation
    // is showing.
    if (m_busy) {
        return;
    }
    m_isPresented = true;
    m_plan.reset();
    m_batchPlans.clear();
    // Cleared before the reload, which stores its own failure only when no error is set; an old
    // error would hide the new one.
    m_error.reset();
    m_status.reset();
    emit changed();
    reload();
}

// Callers check mayStart() and set `m_busy` first, so one operation runs at a time and
// `m_operation` belongs to it. The model keeps one copy of the token and the work another;
// cancelOperation() and the destructor reach the running work through the model's copy.
void EasyMoveModel::startOperation(std::function<void(EasyMoveEngine&, const CancellationToken&)> work) {
    CancellationToken token;
    m_operation = token;
    post([this, token, work = std::move(work)](EasyMoveEngine* engine) {
        if (!engine) {
            try {
                m_engine = m_factory();
                engine = m_engine.get();
            } catch (...) {
                // Reported like the operation's first engine call failing.
                FailingEngine failing(textOf(std::current_exception()));
                work(failing, token);
                return;
            }
        }
        work(*engine, token);
    });
}

// Callers assign the plan, status or error before this, so that the single `changed()` shows the
// outcome together with the cleared busy flag.
void EasyMoveModel::finishOperation() {
    m_busy = false;
    m_operation.reset();
    emit changed();
}

void EasyMoveModel::review(ReviewRequest request) {
    m_lastReview = request;
    if (!mayStart()) {
        return;
    }
    FolderPanel panel{"Choose where to move " + std::string(diskcore::paths::lastComponent(request.source)),
                      "Choose a folder on the destination drive. You will review the move before any files change.",
                      "Review Move"};
    const auto folder = m_chooser ? m_chooser(panel) : std::nullopt;
    // Checked a second time because the panel may have been open for a while, and another
    // operation may have started or permission may have gone in the meantime.
    if (!folder || !mayStart()) {
        return;
    }
    m_isPresented = true;
    m_busy = true;
    m_error.reset();
    m_status = "Checking current use and verifying every file…";
    m_plan.reset();
    m_batchPlans.clear();
    emit changed();
    diskcore::EasyMoveRequest move;
    move.source = request.source;
    move.destinationFolder = *folder;
    move.excludedFolders = request.excludedFolders;
    // The sign is tested before the cast, since a negative id would turn into a huge unsigned
    // index. An id outside the scan leaves `expected` and `scanRoot` unset, and the move is
    // planned without them.
    if (request.scan && request.expectedID >= 0 &&
        static_cast<size_t>(request.expectedID) < request.scan->nodes.size()) {
        move.expected = request.scan->nodes[static_cast<size_t>(request.expectedID)];
        move.scanRoot = request.scanRoot;
    }
    move.leaveSourceLink = true;
    // The body never reads `scan`; capturing it keeps the scan alive while the worker plans,
    // because the expected node's name belongs to the scan.
    startOperation([this, move, scan = request.scan](EasyMoveEngine& engine, const CancellationToken& token) {
        std::optional<Plan> plan;
        std::exception_ptr failure;
        try {
            plan = engine.prepare(move, token);
            // Catches a cancellation that arrived just as planning finished, so that a plan the
            // owner no longer wants is not offered.
            token.throwIfCancelled();
        } catch (...) {
            failure = std::current_exception();
        }
        runOnInterface([this, plan = std::move(plan), failure]() mutable {
            if (!failure) {
                m_plan = std::move(plan);
                m_status.reset();
            } else if (isCancellation(failure)) {
                m_status = "Review cancelled. No files moved.";
            } else {
                m_error = textOf(failure);
                m_status.reset();
            }
            finishOperation();
            reload();
        });
    });
}

void EasyMoveModel::reviewCopies(const std::vector<int64_t>& ids, const diskcore::ScanResult& scan,
                                 const std::vector<std::string>& excludedFolders) {
    if (!mayStart() || ids.empty()) {
        return;
    }
    // Comparing the set's size with the list's finds repeated ids: {5, 5} gives a set of one
    // against a list of two and is refused. The loop then stops at the first id that is out of
    // range, a folder, a symbolic link or an item without a parent.
    bool valid = ids.size() <= 200 && std::set<int64_t>(ids.begin(), ids.end()).size() == ids.size();
    for (size_t i = 0; valid && i < ids.size(); ++i) {
        valid = ids[i] >= 0 && static_cast<size_t>(ids[i]) < scan.nodes.size();
        if (valid) {
            const auto& node = scan.nodes[static_cast<size_t>(ids[i])];
            valid = !node.isDirectory && !node.isSymlink && node.hasParent();
        }
    }
    if (!valid) {
        m_error = kInvalidCopies;
        m_isPresented = true;
        emit changed();
        return;
    }
    FolderPanel panel{"Move selected duplicate copies",
                      "Review each destination before moving. At least one copy stays in each duplicate group. "
                      "Original paths will not retain links.",
                      "Review Copies"};
    const auto folder = m_chooser ? m_chooser(panel) : std::nullopt;
    if (!folder || !mayStart()) {
        return;
    }
    m_plan.reset();
    m_batchPlans.clear();
    m_isPresented = true;
    m_busy = true;
    m_error.reset();
    m_status = "Verifying selected copies…";
    emit changed();
    std::vector<diskcore::EasyMoveRequest> moves;
    for (int64_t id : ids) {
        const auto& node = scan.nodes[static_cast<size_t>(id)];
        diskcore::EasyMoveRequest move;
        move.source = scan.path(id);
        move.destinationFolder = *folder;
        move.excludedFolders = excludedFolders;
        move.expected = node;
        move.expected->name = {};  // the scan's names are not kept past this call
        move.scanRoot = scan.rootPath;
        move.leaveSourceLink = false;
        // The id in front keeps equal file names apart in the one destination folder: copies 12
        // and 40 of "a.jpg" become "12-a.jpg" and "40-a.jpg". The ids were checked to be distinct
        // above.
        move.destinationName = std::to_string(id) + "-" + std::string(node.name);
        moves.push_back(std::move(move));
    }
    startOperation([this, moves = std::move(moves)](EasyMoveEngine& engine, const CancellationToken& token) {
        std::vector<Plan> plans;
        std::exception_ptr failure;
        try {
            for (const auto& move : moves) {
                // One copy that cannot be planned ends the loop and none of the plans is
                // published, so the owner confirms either the whole selection or nothing.
                plans.push_back(engine.prepare(move, token));
            }
            token.throwIfCancelled();
        } catch (...) {
            failure = std::current_exception();
        }
        runOnInterface([this, plans = std::move(plans), failure]() mutable {
            if (!failure) {
                m_batchPlans = std::move(plans);
            } else {
                m_error = textOf(failure);
            }
            m_status.reset();
            finishOperation();
        });
    });
}

void EasyMoveModel::confirmMove() {
    if (!mayStart() || !m_plan) {
        return;
    }
    m_busy = true;
    m_error.reset();
    m_status = "Verifying and moving… Keep the destination drive connected.";
    emit changed();
    // The plan is copied into the job, so the worker does not read `m_plan` while the interface
    // thread may change it.
    startOperation([this, plan = *m_plan](EasyMoveEngine& engine, const CancellationToken& token) {
        std::exception_ptr failure;
        try {
            engine.execute(plan, token);
        } catch (...) {
            failure = std::current_exception();
        }
        runOnInterface([this, copied = plan.copyRequired, failure] {
            // Dropped whatever the outcome, so trying again after a failure or a stop takes a new
            // review.
            m_plan.reset();
            if (!failure) {
                m_status = copied ? "Moved and verified. The original path now links to the destination."
                                  : "Moved. The original path now links to the destination. A move on the same "
                                    "volume does not reclaim space.";
            } else if (isCancellation(failure)) {
                m_status = "Move stopped. Use Restore in move history to recover any completed steps.";
            } else {
                m_error = textOf(failure);
                m_status.reset();
            }
            finishOperation();
            reload();
        });
    });
}

void EasyMoveModel::confirmBatch() {
    if (!mayStart() || m_batchPlans.empty()) {
        return;
    }
    m_busy = true;
    m_error.reset();
    emit changed();
    startOperation([this, plans = m_batchPlans](EasyMoveEngine& engine, const CancellationToken& token) {
        const size_t n = plans.size();
        size_t done = 0;
        std::exception_ptr failure;
        try {
            for (const Plan& plan : plans) {
                // Checked between moves, so a cancellation leaves the remaining plans untouched;
                // the moves already done stay done.
                token.throwIfCancelled();
                const std::string line = "Moving " + std::to_string(done + 1) + " of " + std::to_string(n) + "…";
                // Queued before the move starts. Steps keep their order, so the last progress line
                // cannot overwrite the final result.
                runOnInterface([this, line] { setStatus(line); });
                engine.execute(plan, token);
                // Counted only after the move returned. If the second of three fails, `done` is 1
                // and the error begins "Moved 1 of 3." before the reason.
                ++done;
            }
        } catch (...) {
            failure = std::current_exception();
        }
        runOnInterface([this, n, done, failure] {
            if (!failure) {
                m_status = "Moved " + std::to_string(n) +
                           " copies. Restore individual moves from history. Rescan for current totals.";
            } else {
                m_error = "Moved " + std::to_string(done) + " of " + std::to_string(n) + ". " + textOf(failure);
                m_status.reset();
            }
            m_batchPlans.clear();
            finishOperation();
            reload();
        });
    });
}

void EasyMoveModel::restore(const Record& record) {
    if (!mayStart()) {
        return;
    }
    m_busy = true;
    m_error.reset();
    m_status = "Restoring the destination’s current contents…";
    emit changed();
    // Only the id is taken along, because `record` may refer to an entry of `m_records`, which a
    // reload replaces.
    startOperation([this, id = record.id()](EasyMoveEngine& engine, const CancellationToken& token) {
        std::optional<Record> restored;
        std::exception_ptr failure;
        try {
            restored = engine.rollback(id, token);
        } catch (...) {
            failure = std::current_exception();
        }
        runOnInterface([this, restored = std::move(restored), failure] {
            if (!failure) {
                // `restored` has a value whenever there is no failure, as rollback() either
                // returned a record or threw.
                m_status = restored->message.value_or("Restored to the original location.");
            } else if (isCancellation(failure)) {
                m_status = "Restore stopped. Both copies remain protected by the recovery journal.";
            } else {
                m_error = textOf(failure);
                m_status.reset();
            }
            finishOperation();
            reload();
        });
    });
}

// Clears the plans and the status but leaves the error and the open sheet as they are.
void EasyMoveModel::discardReview() {
    if (m_busy) {
        return;
    }
    m_plan.reset();
    m_batchPlans.clear();
    m_status.reset();
    emit changed();
}

void EasyMoveModel::cancelOperation() {
    if (m_operation) {
        // This only asks the work to stop. `m_busy` stays set until the operation's own last step
        // reports back, and that step replaces or clears the status set here.
        m_operation->cancel();
    }
    m_status = "Cancellation requested. Waiting for the current safe stopping point…";
    emit changed();
}

}  // namespace zizarer
