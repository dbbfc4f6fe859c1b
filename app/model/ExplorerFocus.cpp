// SPDX-License-Identifier: MIT
// Focus and navigation: the focus views recomputed in the background under a
// generation guard, and the operations that move focus and selection.
#include "model/ExplorerModel.h"
#include "model/FocusComputation.h"
#include "model/NameMatch.h"

namespace zizarer {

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

void ExplorerModel::setAgeGranularity(FileAgeGranularity value) {
    assignAgeGranularity(value);
    refreshFocus();
}

void ExplorerModel::refreshFocus() {
    m_focusTask.cancel();
    m_ageTask.cancel();
    setAgeHistogram(std::nullopt);
    setAgeHistogramError(std::nullopt);
    setAgeRefreshing(false);
    if (!m_scan || m_focus < 0 || m_focus >= static_cast<int64_t>(m_scan->nodes.size())) {
        setVisible({});
        setFileTypeRows({});
        setFileTypeSummary(std::nullopt);
        m_focusListing = false;
        startPendingAutomaticSave();
        return;
    }
    QUuid generation = QUuid::createUuid();
    m_focusVersion = generation;
    diskcore::SharedScan scan = m_scan;
    int64_t focus = m_focus;
    std::string search = m_search;
    bool allocated = m_allocated;
    MapMode mode = m_mode;
    if (mode == MapMode::age) {
        setAgeRefreshing(true);
        startAgeComputation(generation, scan, focus);
    }
    diskcore::CancellationToken token;
    auto work = [scan, focus, search, allocated, mode](const diskcore::CancellationToken& cancel) {
        return computeFocus(*scan, focus, search, allocated, mode, cancel);
    };
    auto isCurrent = [this, generation, token] { return !token.isCancelled() && m_focusVersion == generation; };
    auto publish = [this, scan](JobOutcome<FocusResult>& outcome) {
        if (outcome.value) {
            auto previous = std::exchange(m_viewsScan, scan);
            setVisible(std::move(outcome.value->visible));
            setRanked(std::move(outcome.value->ranked));
            setFileTypeSummary(std::move(outcome.value->summary));
            setFileTypeRows(std::move(outcome.value->rows));
            releaseOffThread(std::move(previous));
        }
        m_focusListing = false;
        startPendingAutomaticSave();
    };
    m_focusListing = true;
    m_focusTask = m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void ExplorerModel::startPendingAutomaticSave() {
    if (auto save = std::exchange(m_pendingAutomaticSave, {})) {
        save();
    }
}

void ExplorerModel::startAgeComputation(const QUuid& generation, diskcore::SharedScan scan, int64_t focus) {
    auto granularity = m_ageGranularity;
    bool allocated = m_allocated;
    std::string search = m_search;
    auto now = diskcore::Date::now();
    diskcore::CancellationToken token;
    auto calendar = diskcore::AgeCalendar::local();
    auto work = [=](const diskcore::CancellationToken& cancel) {
        FileAgeHistogram::NameFilter filter;
        if (!search.empty()) {
            filter = [match = NameMatch(search)](std::string_view name) { return match.matches(name); };
        }
        return FileAgeHistogram::calculate(*scan, focus, granularity, allocated, filter, now, calendar,
                                           diskcore::cancellationCheck(cancel));
    };
    auto isCurrent = [this, generation, token] { return !token.isCancelled() && m_focusVersion == generation; };
    auto publish = [this](const JobOutcome<FileAgeHistogram>& outcome) {
        if (outcome.cancelled) {
            return;
        }
        if (outcome.value) {
            setAgeHistogram(*outcome.value);
        } else {
            setAgeHistogramError("Modification dates unavailable. Try refreshing this view.");
        }
        setAgeRefreshing(false);
    };
    m_ageTask = m_jobs.run(std::move(work), std::move(publish), std::move(isCurrent), token);
}

void ExplorerModel::open(const diskcore::DiskNode& node) {
    setSelected(node.id);
    if (node.isDirectory) {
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

void ExplorerModel::copyFolderPrompt(int64_t id) {
    auto prompt = folderPrompt(id);
    if (!prompt) {
        return;
    }
    m_platform.copyToClipboard(*prompt);
    setProgress("Copied a folder-explanation prompt · Paste it into your AI assistant");
}

void ExplorerModel::inspectSearchResult(int64_t id) {
    if (!m_scan || id < 0 || id >= static_cast<int64_t>(m_scan->nodes.size())) {
        return;
    }
    setSearch("");
    setFocus(m_scan->nodes[static_cast<size_t>(id)].parent().value_or(0));
    setSelected(id);
    openStorage(StorageSection::explore);
    setStorageInspectorRequest(QUuid::createUuid());
}

}  // namespace zizarer
