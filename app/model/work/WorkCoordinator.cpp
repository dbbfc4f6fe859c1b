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

struct KindRow {
    WorkKind kind;
    WorkClass workClass;
};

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
}};

struct RequestRow {
    WorkRequest request;
    std::initializer_list<WorkClass> blockers;
};

// Which running work holds back which request. The model's `busy` flag is
// the scan and storage classes together.
using C = WorkClass;
const RequestRow kRequests[] = {
    {WorkRequest::startScan, {C::easyMove, C::macControls, C::scan, C::storage, C::snapshot}},
    {WorkRequest::stageCleanup, {C::easyMove, C::macControls, C::scan, C::storage}},
    {WorkRequest::changeStorage, {C::easyMove, C::scan, C::storage}},
    {WorkRequest::saveSnapshot, {C::easyMove, C::scan, C::storage, C::snapshot}},
    {WorkRequest::trashSnapshot, {C::scan, C::storage, C::snapshot}},
    {WorkRequest::changeExclusions, {C::macControls, C::scan, C::storage}},
    {WorkRequest::findDuplicates, {C::easyMove, C::scan, C::storage, C::duplicateSearch}},
    {WorkRequest::easyMoveOperation,
     {C::macControls, C::scan, C::storage, C::snapshot, C::conversationExport}},
};

}  // namespace

WorkCoordinator::Ticket::Ticket(Ticket&& other) noexcept
    : m_coordinator(std::exchange(other.m_coordinator, nullptr)), m_id(other.m_id) {}

WorkCoordinator::Ticket& WorkCoordinator::Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        finish();
        m_coordinator = std::exchange(other.m_coordinator, nullptr);
        m_id = other.m_id;
    }
    return *this;
}

void WorkCoordinator::Ticket::finish() {
    if (QPointer<WorkCoordinator> coordinator = std::exchange(m_coordinator, nullptr)) {
        coordinator->end(m_id);
    }
}

WorkCoordinator::Ticket WorkCoordinator::begin(WorkKind kind, std::string description, std::function<void()> cancel) {
    const uint64_t id = m_nextID++;
    m_running.push_back({id, Entry{kind, std::move(description), std::move(cancel)}});
    emit changed();
    return Ticket(this, id);
}

void WorkCoordinator::end(uint64_t id) {
    auto it = std::find_if(m_running.begin(), m_running.end(), [id](const Running& r) { return r.id == id; });
    if (it == m_running.end()) {
        return;
    }
    m_running.erase(it);
    emit changed();
}

void WorkCoordinator::observe(WorkKind kind, std::function<bool()> running) {
    m_probes[static_cast<size_t>(kind)] = std::move(running);
}

bool WorkCoordinator::isRegistered(WorkClass workClass) const {
    return std::any_of(m_running.begin(), m_running.end(),
                       [workClass](const Running& r) { return classOf(r.entry.kind) == workClass; });
}

bool WorkCoordinator::isRunning(WorkKind kind) const {
    const auto& probe = m_probes[static_cast<size_t>(kind)];
    if (probe && probe()) {
        return true;
    }
    return std::any_of(m_running.begin(), m_running.end(), [kind](const Running& r) { return r.entry.kind == kind; });
}

bool WorkCoordinator::isRunning(WorkClass workClass) const {
    for (const KindRow& row : kKinds) {
        if (row.workClass == workClass && isRunning(row.kind)) {
            return true;
        }
    }
    return false;
}

std::vector<WorkClass> WorkCoordinator::blockers(WorkRequest request) {
    for (const RequestRow& row : kRequests) {
        if (row.request == request) {
            std::vector<WorkClass> out;
            for (WorkClass workClass : kQuitOrder) {
                if (std::find(row.blockers.begin(), row.blockers.end(), workClass) != row.blockers.end()) {
                    out.push_back(workClass);
                }
            }
            return out;
        }
    }
    return {};
}

std::optional<WorkClass> WorkCoordinator::blocker(WorkRequest request) const {
    for (WorkClass workClass : blockers(request)) {
        if (isRunning(workClass)) {
            return workClass;
        }
    }
    return std::nullopt;
}

WorkClass WorkCoordinator::classOf(WorkKind kind) { return kKinds[static_cast<size_t>(kind)].workClass; }

std::optional<std::string> WorkCoordinator::quitSentence(WorkClass workClass) {
    switch (workClass) {
    case WorkClass::easyMove:
        return "A reviewed move or restore is still running.";
    case WorkClass::macControls:
        return "A Mac Controls operation is still running.";
    case WorkClass::scan:
        return "A storage scan is still running.";
    case WorkClass::storage:
    case WorkClass::snapshot:
        return "A storage operation is still running.";
    case WorkClass::conversationExport:
        return "A conversation export is still running.";
    case WorkClass::duplicateSearch:
    case WorkClass::projectReview:
    case WorkClass::appDataReview:
    case WorkClass::applications:
        break;
    }
    return std::nullopt;
}

std::optional<std::string> WorkCoordinator::activeWorkDescription() const {
    for (WorkClass workClass : kQuitOrder) {
        auto sentence = quitSentence(workClass);
        if (sentence && isRunning(workClass)) {
            return sentence;
        }
    }
    return std::nullopt;
}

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

std::vector<WorkCoordinator::Entry> WorkCoordinator::running() const {
    std::vector<Entry> out;
    for (const Running& r : m_running) {
        out.push_back(r.entry);
    }
    return out;
}

void WorkCoordinator::cancelAll() {
    // A cancel may end its ticket at once: run copies.
    std::vector<std::function<void()>> cancels;
    for (const Running& r : m_running) {
        if (r.entry.cancel) {
            cancels.push_back(r.entry.cancel);
        }
    }
    for (auto& cancel : cancels) {
        cancel();
    }
}

}  // namespace zizarer
