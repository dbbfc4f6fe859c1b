// SPDX-License-Identifier: MIT
#include "model/work/WorkCoordinator.h"

#include <algorithm>
#include <initializer_list>
#include <utility>

namespace zizarer {

namespace {

// The quit review's order; classes after the export have no sentence.
constexpr std::array kQuitOrder{WorkClass::easyMove,        WorkClass::macControls,   WorkClass::scan,
                                WorkClass::storage,         WorkClass::snapshot,      WorkClass::conversationExport,
                                WorkClass::duplicateSearch, WorkClass::projectReview, WorkClass::appDataReview,
                                WorkClass::applications};

// Ties one built-in kind to its class. Kinds sharing a class are indistinguishable to the request
// table, so moving a kind to another class changes which requests it holds back and which status
// text it produces.
struct KindRow {
    WorkKind kind;
    WorkClass workClass;
};

// classOf() reads this table by position, so the rows must stay in the order of the WorkKind enum.
// For example, easyMove is enumerator 13 and must be row 13. A new kind inserted in the middle of
// the enum needs its row at the same place, or the kinds after it would report a neighbour's
// class.
constexpr std::array<KindRow, kWorkKindCount> kKinds{{
    {WorkKind::scan, WorkClass::scan},
    {WorkKind::savedScanOpen, WorkClass::storage},
    {WorkKind::cleanupCheck, WorkClass::storage},
    {WorkKind::cleanupRun, WorkClass::storage},
    {WorkKind::quickCleanupStaging, WorkClass::storage},
    {WorkKind::removalMeasurement, WorkClass::storage},
    {WorkKind::storageOperation, WorkClass::storage},
    {WorkKind::snapshotSave, WorkClass::snapshot},
    {WorkKind::snapshotRetention, WorkClass::snapshot},
    {WorkKind::conversationExport, WorkClass::conversationExport},
    {WorkKind::duplicateSearch, WorkClass::duplicateSearch},
    {WorkKind::projectReview, WorkClass::projectReview},
    {WorkKind::appDataReview, WorkClass::appDataReview},
    {WorkKind::easyMove, WorkClass::easyMove},
    {WorkKind::macControls, WorkClass::macControls},
    // A package cleaner runs commands that change the disk like a cleanup.
    {WorkKind::packageCleaner, WorkClass::storage},
    // An open worktree review keeps the scan it reviews in place.
    {WorkKind::gitWorktreeReview, WorkClass::storage},
    // Reading what is installed holds nothing back; moving an app to the
    // Trash changes the disk like a cleanup.
    {WorkKind::applications, WorkClass::applications},
    {WorkKind::applicationRemoval, WorkClass::storage},
    {WorkKind::folderExplanation, WorkClass::folderExplanation},
    {WorkKind::projectDependencies, WorkClass::analysis},
    {WorkKind::ageHistogram, WorkClass::analysis},
    {WorkKind::staging, WorkClass::staging},
    {WorkKind::cleanupSheet, WorkClass::cleanupSheet},
    {WorkKind::incompleteCleanup, WorkClass::incompleteCleanup},
    {WorkKind::easyMovePlan, WorkClass::easyMovePlan},
    {WorkKind::easyMoveSheet, WorkClass::easyMoveSheet},
    {WorkKind::archiveReview, WorkClass::archiveReview},
    {WorkKind::applicationReview, WorkClass::applicationReview},
    {WorkKind::snapshotHistory, WorkClass::snapshotHistory},
    {WorkKind::agentRequests, WorkClass::agentRequests},
    {WorkKind::modalWindow, WorkClass::modalWindow},
}};

// The classes of kinds declared beyond the built-in ones (interface thread).
std::vector<WorkClass>& declaredKinds() {
    // Position i belongs to the kind with the value kWorkKindCount + i. Entries are appended and
    // not removed, since a removal would shift the class of the kinds declared later. Being a
    // function-local static, the list is built on first use, so a static initializer elsewhere can
    // already declare a kind.
    static std::vector<WorkClass> classes;
    return classes;
}

// One blocker of a request: the class, and the sentence the owner is told
// (null for a silent refusal).
struct Blocker {
    WorkClass workClass;
    const char* sentence = nullptr;
};

// The order of the blockers decides the answer when several classes run at once: blocker() and
// blockReason() both stop at the first running one.
struct RequestRow {
    WorkRequest request;
    // An initializer_list does not own its elements. Here the braces in kRequests initialize it
    // directly, so the element arrays live as long as the table.
    std::initializer_list<Blocker> blockers;
};

// The sentences of exclusive work: each names what the owner has running or
// open.
constexpr const char* kRunning = "A scan, cleanup or package command is running.";
constexpr const char* kSelections = "Your cleanup selections are waiting for review.";
constexpr const char* kMacControls = "System Controls is busy.";
constexpr const char* kMove = "A file move or review is open.";
constexpr const char* kHistory = "Scan history is busy.";
constexpr const char* kArchive = "A conversation export or review is open.";
constexpr const char* kApplications = "Application discovery or removal review is open.";
constexpr const char* kAnalysis = "A storage analysis is in progress.";
constexpr const char* kExplanation = "A folder explanation is open.";
constexpr const char* kAgentRequest = "An agent request is waiting for review.";
constexpr const char* kDialog = "A dialog or review sheet is open.";
// A package cleaner's review sheet.
constexpr const char* kAnotherTask = "Another task is running; wait for it to finish.";
// Staged items stop a cleaner from running, but the row for opening its review sheet does not list
// staging, so the sheet can be opened while items wait.
constexpr const char* kStagedItems = "Items are waiting in the cleanup review; review or clear them first.";
// The agent tool's scan.
constexpr const char* kFinishFirst = "Finish active work and native Cleanup review first.";

// The one table of which running work holds back which request, each row in
// the order its blockers are named. The model's `busy` flag is the scan and
// storage classes together.
using C = WorkClass;
// A class left out of a row does not hold that request back. With staging and snapshot work both
// running, exclusiveWork answers with kSelections, because staging stands before snapshot in its
// row; reordering a row therefore changes what the owner reads.
const RequestRow kRequests[] = {
    {WorkRequest::startScan,
     {{C::easyMove}, {C::macControls}, {C::scan}, {C::storage}, {C::snapshot}, {C::easyMovePlan}}},
    {WorkRequest::stageCleanup, {{C::easyMove}, {C::macControls}, {C::scan}, {C::storage}}},
    {WorkRequest::changeStorage, {{C::easyMove}, {C::scan}, {C::storage}}},
    {WorkRequest::saveSnapshot, {{C::easyMove}, {C::scan}, {C::storage}, {C::snapshot}}},
    {WorkRequest::trashSnapshot, {{C::scan}, {C::storage}, {C::snapshot}}},
    {WorkRequest::changeExclusions, {{C::macControls}, {C::scan}, {C::storage}}},
    {WorkRequest::findDuplicates, {{C::easyMove}, {C::scan}, {C::storage}, {C::duplicateSearch}}},
    {WorkRequest::easyMoveOperation,
     {{C::macControls}, {C::scan}, {C::storage}, {C::snapshot}, {C::conversationExport}, {C::staging},
      {C::cleanupSheet}}},
    {WorkRequest::openSavedScan,
     {{C::easyMove}, {C::macControls}, {C::scan}, {C::storage}, {C::snapshot}, {C::staging}}},
    {WorkRequest::rescanAfterCleanup, {{C::easyMove}, {C::scan}, {C::storage}, {C::staging}}},
    {WorkRequest::exclusiveWork,
     {{C::scan, kRunning},
      {C::storage, kRunning},
      {C::staging, kSelections},
      {C::cleanupSheet, kSelections},
      {C::incompleteCleanup, kSelections},
      {C::macControls, kMacControls},
      {C::easyMove, kMove},
      {C::easyMovePlan, kMove},
      {C::easyMoveSheet, kMove},
      {C::snapshot, kHistory},
      {C::snapshotHistory, kHistory},
      {C::conversationExport, kArchive},
      {C::archiveReview, kArchive},
      {C::applicationReview, kApplications},
      {C::duplicateSearch, kAnalysis},
      {C::appDataReview, kAnalysis},
      {C::projectReview, kAnalysis},
      {C::analysis, kAnalysis},
      {C::folderExplanation, kExplanation},
      {C::agentRequests, kAgentRequest},
      {C::modalWindow, kDialog}}},
    {WorkRequest::packageCleaner,
     {{C::scan, kAnotherTask},
      {C::storage, kAnotherTask},
      {C::easyMove, kAnotherTask},
      {C::snapshot, kAnotherTask},
      {C::macControls, kAnotherTask},
      {C::conversationExport, kAnotherTask},
      {C::staging, kStagedItems}}},
    {WorkRequest::reviewPackageCleaner,
     {{C::scan, kAnotherTask}, {C::storage, kAnotherTask}, {C::snapshot, kAnotherTask},
      {C::macControls, kAnotherTask}}},
    {WorkRequest::agentScan,
     {{C::scan, kFinishFirst},
      {C::storage, kFinishFirst},
      {C::macControls, kFinishFirst},
      {C::staging, kFinishFirst},
      {C::easyMove, kFinishFirst},
      {C::easyMovePlan, kFinishFirst},
      {C::snapshot, kFinishFirst}}},
    {WorkRequest::macControlsOperation, {{C::scan}, {C::storage}, {C::snapshot}, {C::staging}, {C::conversationExport}}},
};

// Matches on the request value, so the order of the rows is free. A request without a row gives
// null, which blockers() turns into an empty list and allows() into a yes; a new request therefore
// needs its row to be held back by anything.
const RequestRow* rowOf(WorkRequest request) {
    for (const RequestRow& row : kRequests) {
        if (row.request == request) {
            return &row;
        }
    }
    return nullptr;
}

// Built-in kinds give 0 to 31 and declared ones continue from 32. The same number addresses kKinds
// and m_probes.
size_t indexOf(WorkKind kind) { return static_cast<size_t>(kind); }

}  // namespace

// Emptying the source leaves one ticket in charge of the id, so the destructor of the moved-from
// ticket ends nothing.
WorkCoordinator::Ticket::Ticket(Ticket&& other) noexcept
    : m_coordinator(std::exchange(other.m_coordinator, nullptr)), m_id(other.m_id) {}

// An operation this ticket already holds is ended before the new one is taken over; otherwise its
// entry would stay in m_running with no ticket left to end it. When a ticket is replaced straight
// from begin(), the new operation is registered before the old one ends, so slots of changed() see
// no gap between them.
WorkCoordinator::Ticket& WorkCoordinator::Ticket::operator=(Ticket&& other) noexcept {
    // Without this test a self-assignment would end the ticket's own operation in finish().
    if (this != &other) {
        finish();
        m_coordinator = std::exchange(other.m_coordinator, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

void WorkCoordinator::Ticket::finish() {
    // The pointer is cleared before end() sends changed(), so a slot that calls finish() on the
    // same ticket again finds it empty. The QPointer is null once the coordinator is destroyed,
    // which makes a late finish() do nothing.
    if (QPointer<WorkCoordinator> coordinator = std::exchange(m_coordinator, nullptr)) {
        coordinator->end(m_id);
    }
}

// Ids count up from 1 and identify the operation, not its kind, so two operations of one kind can
// run side by side and end separately. The caller has no ticket yet while the slots of changed()
// run.
WorkCoordinator::Ticket WorkCoordinator::begin(WorkKind kind, std::string description, std::function<void()> cancel) {
    const uint64_t id = m_nextID++;
    // Registered before the signal, so that a slot asking isRunning() already gets true.
    m_running.push_back({id, Entry{kind, std::move(description), std::move(cancel)}});
    emit changed();
    return Ticket(this, id);
}

void WorkCoordinator::end(uint64_t id) {
    auto it = std::find_if(m_running.begin(), m_running.end(), [id](const Running& r) { return r.id == id; });
    // An unknown id changes nothing and sends no signal.
    if (it == m_running.end()) {
        return;
    }
    // Erasing keeps the order of the remaining entries, which running() relies on for oldest
    // first. It comes before the signal so that slots see the operation as gone.
    m_running.erase(it);
    emit changed();
}

// Sends no changed(): a probe is polled, and the coordinator does not notice when its answer
// turns.
void WorkCoordinator::observe(WorkKind kind, std::function<bool()> running) {
    // Grows the list just far enough. A first probe for easyMove, index 13, makes 14 slots, of
    // which 0 to 12 hold empty functions that isRunning() skips.
    if (m_probes.size() <= indexOf(kind)) {
        m_probes.resize(indexOf(kind) + 1);
    }
    m_probes[indexOf(kind)] = std::move(running);
}

bool WorkCoordinator::isRegistered(WorkClass workClass) const {
    return std::any_of(m_running.begin(), m_running.end(),
                       [workClass](const Running& r) { return classOf(r.entry.kind) == workClass; });
}

// Asks the probe first and falls back to the tickets, so either source is enough. A kind beyond
// the end of m_probes has had no probe set and is judged by its tickets alone.
bool WorkCoordinator::isRunning(WorkKind kind) const {
    if (indexOf(kind) < m_probes.size()) {
        const auto& probe = m_probes[indexOf(kind)];
        // The first test is needed because calling an empty std::function throws.
        if (probe && probe()) {
            return true;
        }
    }
    return std::any_of(m_running.begin(), m_running.end(), [kind](const Running& r) { return r.entry.kind == kind; });
}

// Goes through the kinds of the class instead of the tickets, because probes are stored by kind.
// One running kind settles the answer, and the probes of later kinds are then not asked.
bool WorkCoordinator::isRunning(WorkClass workClass) const {
    for (const KindRow& row : kKinds) {
        if (row.workClass == workClass && isRunning(row.kind)) {
            return true;
        }
    }
    const auto& declared = declaredKinds();
    for (size_t i = 0; i < declared.size(); ++i) {
        // Turns the position in the list back into the kind that declareKind() returned for it.
        if (declared[i] == workClass && isRunning(static_cast<WorkKind>(kWorkKindCount + i))) {
            return true;
        }
    }
    return false;
}

std::vector<WorkClass> WorkCoordinator::blockers(WorkRequest request) {
    std::vector<WorkClass> out;
    if (const RequestRow* row = rowOf(request)) {
        for (const Blocker& blocker : row->blockers) {
            out.push_back(blocker.workClass);
        }
    }
    return out;
}

// Follows the row's order, so the result is the first listed class that runs, not the one that
// started first.
std::optional<WorkClass> WorkCoordinator::blocker(WorkRequest request) const {
    for (WorkClass workClass : blockers(request)) {
        if (isRunning(workClass)) {
            return workClass;
        }
    }
    return std::nullopt;
}

// Stops at the first running blocker even if it has no sentence. None therefore has two meanings
// here: startScan during a scan gives none although allows() says no. Use blocker() or allows() to
// decide, and this one for the wording.
std::optional<std::string> WorkCoordinator::blockReason(WorkRequest request) const {
    const RequestRow* row = rowOf(request);
    if (!row) {
        return std::nullopt;
    }
    for (const Blocker& blocker : row->blockers) {
        if (isRunning(blocker.workClass)) {
            return blocker.sentence ? std::optional<std::string>(blocker.sentence) : std::nullopt;
        }
    }
    return std::nullopt;
}

// Built-in kinds are looked up by position in kKinds. For the rest at() checks the range, so a
// value that declareKind() did not hand out throws std::out_of_range.
WorkClass WorkCoordinator::classOf(WorkKind kind) {
    if (indexOf(kind) < kWorkKindCount) {
        return kKinds[indexOf(kind)].workClass;
    }
    return declaredKinds().at(indexOf(kind) - kWorkKindCount);
}

// The first call returns the value 32, the second 33. The list is shared by all coordinators of
// the process, so a feature should declare its kind once and keep the value. WorkKind is a
// uint8_t, which leaves the 224 values from 32 to 255 for declared kinds.
WorkKind WorkCoordinator::declareKind(WorkClass workClass) {
    auto& declared = declaredKinds();
    declared.push_back(workClass);
    return static_cast<WorkKind>(kWorkKindCount + declared.size() - 1);
}

std::optional<std::string> WorkCoordinator::quitSentence(WorkClass workClass) {
    switch (workClass) {
    case WorkClass::easyMove:
        return "A reviewed move or restore is still running.";
    case WorkClass::macControls:
        return "A System Controls operation is still running.";
    case WorkClass::scan:
        return "A storage scan is still running.";
    case WorkClass::storage:
    case WorkClass::snapshot:
        return "A storage operation is still running.";
    case WorkClass::conversationExport:
        return "A conversation export is still running.";
    // Classes that end here do not appear in the quit review, including the last four of
    // kQuitOrder. Giving one of those a sentence is enough to make activeWorkDescription() report
    // it.
    default:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> WorkCoordinator::activeWorkDescription() const {
    for (WorkClass workClass : kQuitOrder) {
        auto sentence = quitSentence(workClass);
        // The sentence is tested first, so no probe is asked for a class that has none. With a
        // move and a scan both running, the move is named, as it comes first in kQuitOrder.
        if (sentence && isRunning(workClass)) {
            return sentence;
        }
    }
    return std::nullopt;
}

// A scan wins over the other work. Work outside the four classes asked here, such as a move,
// leaves the line to the caller.
std::optional<std::string> WorkCoordinator::menuStatus() const {
    if (isRunning(WorkClass::scan)) {
        return "Scan in progress";
    }
    for (WorkClass workClass : {WorkClass::storage, WorkClass::snapshot, WorkClass::conversationExport}) {
        if (isRunning(workClass)) {
            return "Storage operation in progress";
        }
    }
    return std::nullopt;
}

// Returns copies, so the list stays usable when tickets end afterwards. Work known through a probe
// alone is not in it.
std::vector<WorkCoordinator::Entry> WorkCoordinator::running() const {
    std::vector<Entry> out;
    for (const Running& r : m_running) {
        out.push_back(r.entry);
    }
    return out;
}

// Reaches registered operations alone; work behind a probe has no cancel stored here.
void WorkCoordinator::cancelAll() {
    // A cancel may end its ticket at once: run copies.
    std::vector<std::function<void()>> cancels;
    for (const Running& r : m_running) {
        // An operation begun without a cancel is passed over, since calling an empty function
        // would throw.
        if (r.entry.cancel) {
            cancels.push_back(r.entry.cancel);
        }
    }
    // The copies are run even if an earlier cancel has already ended a later operation, so a
    // cancel must cope with being called after its own ticket ended.
    for (auto& cancel : cancels) {
        cancel();
    }
}

}  // namespace zizarer
