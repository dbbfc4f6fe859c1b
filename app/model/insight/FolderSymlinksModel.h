// SPDX-License-Identifier: MIT
// The state of one symlink section: the links below a scanned folder, built
// from the scan, and the targets of the visible page, checked on disk.
#pragma once

#include <QObject>
#include <optional>
#include <tuple>
#include <string>
#include <vector>

#include "diskcore/scan/ScanResult.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"
#include "model/insight/FolderInsightEngine.h"

namespace zizarer {

// One section's state. The index is built once per generation (`revision`)
// as soon as the section is shown; the targets of the visible page (four
// links) are checked only while the section is open, again on every look.
// Both run on the given jobs' workers, one after another for a page; a
// result of an older generation or request is dropped, and a stale request
// never clears `loading`. Interface thread.
class FolderSymlinksModel : public QObject {
    Q_OBJECT

public:
    static constexpr int kPageSize = 4;

    // `jobs` must outlive this model (the explorer model's).
    FolderSymlinksModel(diskcore::SharedScan scan, int64_t folderID, BackgroundJobs& jobs,
                        QObject* parent = nullptr);
    ~FolderSymlinksModel() override;

    bool expanded() const { return m_expanded; }
    const std::optional<FolderSymlinkIndex>& index() const { return m_index; }
    // The open page's checked links: loading while they are checked; the
    // error is the sentence shown when the index or the check failed.
    const Loadable<std::vector<FolderSymlinkDetail>>& details() const { return m_details; }
    int page() const { return m_page; }
    int revision() const { return m_revision; }
    // The index is there for the current generation.
    bool ready() const { return m_index && m_indexRevision == m_revision; }
    int candidateCount() const { return m_index ? static_cast<int>(m_index->candidates.size()) : 0; }
    bool hasPreviousPage() const { return m_page > 0; }
    bool hasNextPage() const { return (m_page + 1) * kPageSize < candidateCount(); }
    // "5–8 of 10" (plain digits).
    std::string rangeText() const;
    // "Showing the first 1,000 links of 1,234. …" while truncated, else "".
    std::string truncationText() const;

    // The section came on screen: builds the index unless it is there or
    // being built, and checks the page when open. Idempotent.
    void start();
    // The section left the screen: cancels both.
    void stop();
    void setExpanded(bool expanded);
    void nextPage();
    void previousPage();
    // "Try again" and "Refresh": a new generation from the same scan, back
    // on the first page.
    void refresh();

    // `text` for display: the home folder as "~", line breaks as "↵", tabs
    // as "⇥", invalid UTF-8 as U+FFFD.
    static std::string readable(const std::string& text, const std::string& home);

signals:
    void changed();

private:
    void loadIndex();
    void loadDetails();

    diskcore::SharedScan m_scan;
    int64_t m_folderID;
    BackgroundJobs& m_jobs;
    bool m_expanded = false;
    std::optional<FolderSymlinkIndex> m_index;
    int m_indexRevision = -1;
    Loadable<std::vector<FolderSymlinkDetail>> m_details;
    int m_page = 0;
    int m_revision = 0;
    uint64_t m_detailRequest = 0;
    // What the running or finished check was made for; a start() with the
    // same state checks nothing again.
    std::optional<std::tuple<bool, int, int, bool>> m_checked;
    bool m_indexLoading = false;
    JobHandle m_indexJob;
    JobHandle m_detailJob;
};

}  // namespace zizarer
