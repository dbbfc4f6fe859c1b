// SPDX-License-Identifier: MIT
#include "model/insight/FolderSymlinksModel.h"

#include <QPointer>

#include "diskcore/foundation/Utf8.h"
#include "model/LocaleFormat.h"
#include "model/insight/InsightModule.h"

namespace zizarer {
namespace {

// Runs two chained jobs for one folder's symbolic links: the first lists the candidates from the
// scan, the second resolves those of the open page. A finished index leads on to loadDetails, as
// do opening the section and turning a page, while refresh starts over from the index. m_revision
// marks the current index and m_detailRequest the current check, and a result with an older number
// is dropped. stop clears the loading flags so that a later start can take the work up again.
constexpr const char* kIndexFailure = "These links couldn\u2019t be checked. Rescan this folder or try again.";
constexpr const char* kTargetFailure = "These targets couldn\u2019t be checked. Try refreshing the list.";

}  // namespace

FolderSymlinksModel::FolderSymlinksModel(diskcore::SharedScan scan, int64_t folderID, BackgroundJobs& jobs,
                                         QObject* parent)
    : QObject(parent), m_scan(std::move(scan)), m_folderID(folderID), m_jobs(jobs) {}

FolderSymlinksModel::~FolderSymlinksModel() {
    m_indexJob.cancel();
    m_detailJob.cancel();
}

std::string FolderSymlinksModel::rangeText() const {
    const int count = candidateCount();
    // With 10 candidates, page 2 gives first = 2 * 4 + 1 = 9 and last = min(10, 12) = 10, so "9–10
    // of 10".
    const int first = m_page * kPageSize + 1;
    const int last = std::min(count, (m_page + 1) * kPageSize);
    return std::to_string(first) + "\u2013" + std::to_string(last) + " of " + std::to_string(count);
}

std::string FolderSymlinksModel::truncationText() const {
    if (!m_index || !m_index->truncated) {
        return {};
    }
    return "Showing the first " + LocaleFormat::grouped(candidateCount()) + " links of " +
           LocaleFormat::grouped(m_index->totalCount) + ". Explore a smaller folder to see the rest.";
}

void FolderSymlinksModel::start() {
    // A recorded error keeps the index from being retried on each showing; refresh clears it.
    if (!ready() && !m_indexLoading && !m_details.error) {
        loadIndex();
    }
    // If loadIndex has just run, it already ended in loadDetails and stored this same key, so the
    // page is not checked twice.
    const auto key = std::make_tuple(m_expanded, m_page, m_revision, ready());
    if (m_checked != key) {
        loadDetails();
    }
}

void FolderSymlinksModel::stop() {
    m_indexJob.cancel();
    m_detailJob.cancel();
    // A cancelled job's publish returns without touching the flag. Left set, it would make the
    // next start believe the index is still being built.
    if (m_indexLoading) {
        m_indexLoading = false;
    }
    // The new number rejects a result still on its way, and the emptied m_checked makes the next
    // start look at the disk again.
    ++m_detailRequest;
    m_checked.reset();
    if (m_details.loading) {
        m_details.loading = false;
        emit changed();
    }
}

void FolderSymlinksModel::setExpanded(bool expanded) {
    if (m_expanded == expanded) {
        return;
    }
    m_expanded = expanded;
    emit changed();
    loadDetails();
}

void FolderSymlinksModel::nextPage() {
    if (hasNextPage()) {
        ++m_page;
        emit changed();
        loadDetails();
    }
}

void FolderSymlinksModel::previousPage() {
    if (hasPreviousPage()) {
        --m_page;
        emit changed();
        loadDetails();
    }
}

void FolderSymlinksModel::refresh() {
    // ready() compares revisions, so the old index stops counting at once and a result of the
    // older generation is refused.
    ++m_revision;
    loadIndex();
}

void FolderSymlinksModel::loadIndex() {
    m_indexJob.cancel();
    m_index.reset();
    m_indexRevision = -1;
    m_details.error.reset();
    m_details.value.clear();
    m_page = 0;
    m_indexLoading = true;
    const int revision = m_revision;
    auto scan = m_scan;
    const int64_t folder = m_folderID;
    QPointer<FolderSymlinksModel> self(this);
    auto work = [scan, folder](const diskcore::CancellationToken& cancel) {
        return FolderSymlinks::index(*scan, folder, cancel);
    };
    auto publish = [self, revision](JobOutcome<FolderSymlinkIndex>& outcome) {
        if (!self || self->m_revision != revision || outcome.cancelled) {
            return;
        }
        self->m_indexLoading = false;
        if (outcome.value) {
            self->m_index = std::move(*outcome.value);
            self->m_indexRevision = revision;
        } else {
            self->m_details.fail(lcInsight, kIndexFailure, outcome.error);
        }
        emit self->changed();
        // With the index now ready, an open section gets its page checked. After a failure ready()
        // is false, and loadDetails returns early with the error kept.
        self->loadDetails();
    };
    m_indexJob = m_jobs.run(std::move(work), std::move(publish));
    emit changed();
    // There is no index at this point, so this call only cancels the previous generation's check
    // and clears its loading flag.
    loadDetails();
}

void FolderSymlinksModel::loadDetails() {
    m_detailJob.cancel();
    const uint64_t request = ++m_detailRequest;
    m_checked = std::make_tuple(m_expanded, m_page, m_revision, ready());
    if (!m_expanded || !ready()) {
        if (m_details.loading) {
            m_details.loading = false;
            emit changed();
        }
        return;
    }
    m_details.loading = true;
    m_details.value.clear();
    const auto& all = m_index->candidates;
    // Both ends are clamped to the list: 10 candidates on page 2 give first = 8 and last = min(10,
    // 12) = 10, two links.
    const size_t first = std::min(all.size(), static_cast<size_t>(m_page) * kPageSize);
    const size_t last = std::min(all.size(), first + kPageSize);
    // The worker gets copies, since loadIndex may reset m_index while the check is running.
    std::vector<FolderSymlinkCandidate> candidates(all.begin() + static_cast<std::ptrdiff_t>(first),
                                                   all.begin() + static_cast<std::ptrdiff_t>(last));
    const std::string folder = m_scan->path(m_folderID);
    QPointer<FolderSymlinksModel> self(this);
    auto work = [candidates = std::move(candidates), folder](const diskcore::CancellationToken& cancel) {
        std::vector<FolderSymlinkDetail> details;
        for (const auto& candidate : candidates) {
            cancel.throwIfCancelled();
            details.push_back(FolderSymlinks::resolve(candidate, folder, cancel));
        }
        return details;
    };
    auto publish = [self, request](JobOutcome<std::vector<FolderSymlinkDetail>>& outcome) {
        if (!self || self->m_detailRequest != request || outcome.cancelled) {
            return;
        }
        if (outcome.value) {
            self->m_details.value = std::move(*outcome.value);
        } else {
            self->m_details.fail(lcInsight, kTargetFailure, outcome.error);
        }
        self->m_details.loading = false;
        emit self->changed();
    };
    m_detailJob = m_jobs.run(std::move(work), std::move(publish));
    emit changed();
}

std::string FolderSymlinksModel::readable(const std::string& text, const std::string& home) {
    std::string shown = text;
    // The character after the home path must be a slash: with home "/home/me", "/home/me/docs"
    // becomes "~/docs" but "/home/media" stays whole. A home of "/" is never shortened, as it
    // begins every absolute path.
    if (!home.empty() && home != "/" && text == home) {
        shown = "~";
    } else if (!home.empty() && home != "/" && text.size() > home.size() && text.starts_with(home) &&
               text[home.size()] == '/') {
        shown = "~" + text.substr(home.size());
    }
    shown = diskcore::utf8::sanitized(shown);
    std::string out;
    out.reserve(shown.size());
    // Going byte by byte cannot split a character: in valid UTF-8 these three control codes never
    // occur inside a longer sequence.
    for (char c : shown) {
        if (c == '\n' || c == '\r') {
            out += "\u21B5";
        } else if (c == '\t') {
            out += "\u21E5";
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace zizarer
