// SPDX-License-Identifier: MIT
// Focus and navigation: the focus views recomputed in the background under a
// generation guard, and the operations that move focus and selection.
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "model/FocusComputation.h"

namespace zizarer {

// Like the three setters below, stores the value first, because refreshFocus reads the inputs from
// the members.
void ExplorerModel::setFocus(int64_t value) {
    assignFocus(value);
    refreshFocus();
}

void ExplorerModel::setSearch(std::string value) {
    assignSearch(std::move(value));
    refreshFocus();
}

void ExplorerModel::setAllocated(bool value) {
    assignAllocated(value);
    refreshFocus();
}

void ExplorerModel::setMode(MapMode value) {
    assignMode(value);
    refreshFocus();
}

void ExplorerModel::refreshFocus() {
    // Cancelling comes before the checks, so that a missing scan or an invalid focus also stops
    // the computation still running for the old one.
    m_focusTask.cancel();
    if (!m_scan || m_focus < 0 || m_focus >= static_cast<int64_t>(m_scan->nodes.size())) {
        // The features clear their views of the focus (the age histogram,
        // the file types) first.
        emit focusRefreshing({});
        setVisible({});
        m_focusListing = false;
        startPendingAutomaticSave();
        return;
    }
    // Each refresh gets its own generation. A result whose generation no longer matches
    // m_focusVersion belongs to inputs that have since been replaced.
    QUuid generation = QUuid::createUuid();
    m_focusVersion = generation;
    diskcore::SharedScan scan = m_scan;
    int64_t focus = m_focus;
    std::string search = m_search;
    bool allocated = m_allocated;
    MapMode mode = m_mode;
    // The features make their own views of the focus (the age map's
    // histogram) under this refresh's generation.
    emit focusRefreshing({scan, focus, search, allocated, mode, generation});
    diskcore::CancellationToken token;
    // The job works on captured copies and a shared scan, so the members may change while it runs.
    auto work = [scan, focus, search, allocated, mode, removed = sharedRemovedByCleanup()](
                    const diskcore::CancellationToken& cancel) {
        return computeFocus(*scan, focus, search, allocated, mode, cancel, *removed);
    };
    auto isCurrent = [this, generation, token] { return !token.isCancelled() && m_focusVersion == generation; };
    auto publish = [this, scan](JobOutcome<FocusResult>& outcome) {
        if (outcome.value) {
            // The views' former scan is held until the visible and ranked lists are replaced, then
            // handed to releaseOffThread, so that dropping what may be its last reference does not
            // happen here.
            auto previous = std::exchange(m_viewsScan, scan);
            setVisible(std::move(outcome.value->visible));
            setRanked(std::move(outcome.value->ranked));
            // The file-type table.
            emit focusViewsMade(*outcome.value);
            releaseOffThread(std::move(previous));
        }
        // Reached without a value too: the old views stay, but listing ends and a waiting save
        // still starts.
        m_focusListing = false;
        startPendingAutomaticSave();
    };
    m_focusListing = true;
    m_focusTask = m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void ExplorerModel::startPendingAutomaticSave() {
    // The slot is emptied before the call, so a pending save runs once and may itself queue
    // another.
    if (auto save = std::exchange(m_pendingAutomaticSave, {})) {
        save();
    }
}

void ExplorerModel::open(const diskcore::DiskNode& node) {
    setSelected(node.id);
    if (node.isDirectory) {
        // Each of the two calls starts a refresh, and the second cancels the first, so the views
        // that remain are those for the new folder with an empty search.
        setFocus(node.id);
        setSearch("");
    }
}

void ExplorerModel::openStorage(StorageSection section) {
    setStorageSection(section);
    setShowWelcome(false);
    setWorkspace(Workspace::explore);
}

void ExplorerModel::goUp() {
    if (!m_scan || m_focus < 0 || m_focus >= static_cast<int64_t>(m_scan->nodes.size())) {
        return;
    }
    // A node without a parent falls back to node 0, so going up from the top stays inside the
    // scan.
    setFocus(m_scan->nodes[static_cast<size_t>(m_focus)].parent().value_or(0));
    setSelected(std::nullopt);
}

void ExplorerModel::reveal(int64_t id) {
    if (m_scan) {
        m_platform.reveal(m_scan->path(id));
    }
}

void ExplorerModel::copyPath(int64_t id) {
    if (m_scan) {
        m_platform.copyPathToClipboard(m_scan->path(id));
    }
}

void ExplorerModel::inspectSearchResult(int64_t id) {
    if (!m_scan || id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size())) {
        return;
    }
    setSearch("");
    // The focus moves to the folder holding the result, while the selection below names the result
    // itself.
    setFocus(m_scan->nodes[static_cast<size_t>(id)].parent().value_or(0));
    setSelected(id);
    openStorage(StorageSection::explore);
    // A fresh id makes each request differ from the last, even when the same item is inspected
    // twice.
    setStorageInspectorRequest(QUuid::createUuid());
}

}  // namespace zizarer
