// SPDX-License-Identifier: MIT
// Progress reports and the live top locations of a running scan.
#include <algorithm>

#include "Scanner.h"
#include "diskcore/foundation/Saturating.h"
#include "diskcore/scan/DiskFormat.h"

namespace diskcore::detail {
namespace {
// flushLiveLocation appends before it trims, so the list briefly holds one more than this.
constexpr size_t kMaximumLeaders = 8;
constexpr double kReportInterval = 0.1;
}  // namespace

int64_t Scanner::liveRootBytesOf(int64_t owner) const {
    auto it = m_liveRootBytes.find(owner);
    return it == m_liveRootBytes.end() ? 0 : it->second;
}

// The node count is tested first, so the clock is read only at one node or a multiple of 128. A
// multiple reached 0.05 s after the last report sends nothing, and the next chance comes 128 nodes
// later.
bool Scanner::dueForReport() {
    const size_t n = m_result.nodes.size();
    if (n != 1 && n % 128 != 0) {
        return false;
    }
    double now = monotonicSeconds();
    return !m_lastProgress || now - *m_lastProgress >= kReportInterval;
}

void Scanner::sendProgress(std::string path) {
    double now = monotonicSeconds();
    // Bytes still pending must reach their location before the leaders are read below.
    flushLiveLocation();
    m_lastProgress = now;

    ScanProgress report;
    report.entries = static_cast<int64_t>(m_result.nodes.size());
    report.path = std::move(path);
    report.allocatedBytes = m_liveAllocated;
    report.logicalBytes = m_liveLogical;
    report.files = m_liveFiles;
    report.skipped = m_result.skipped;
    report.elapsed = now - m_liveStart;
    report.processDiskReadBytes = DiskReadMetric::bytesRead(m_diskReadStart, ProcessMemory::diskReadBytes());
    for (int64_t id : m_liveLeaders) {
        report.locations.push_back(ScanLiveLocation{id, std::string(m_result.nodes[static_cast<size_t>(id)].name),
                                                    liveRootBytesOf(id)});
    }
    m_progress(report);
}

// appendNode gathers bytes while consecutive files share a location and calls this when the
// location changes, so the map and the ranking are touched once per run of files.
void Scanner::flushLiveLocation() {
    if (!m_livePendingOwner) {
        return;
    }
    int64_t owner = *m_livePendingOwner;
    saturatingAddInPlace(m_liveRootBytes[owner], m_livePendingBytes);
    m_livePendingBytes = 0;
    m_livePendingOwner.reset();

    auto it = std::find(m_liveLeaders.begin(), m_liveLeaders.end(), owner);
    size_t position = it == m_liveLeaders.end() ? m_liveLeaders.size() : static_cast<size_t>(it - m_liveLeaders.begin());
    if (it == m_liveLeaders.end()) {
        m_liveLeaders.push_back(owner);
    }
    int64_t bytes = liveRootBytesOf(owner);
    // Only this owner's total changed, so moving it forward restores the order: most bytes first,
    // lower id on a tie. With 5 at 100 and 9 at 80, owner 7 reaching 100 passes 9 and stops behind
    // 5.
    while (position > 0) {
        int64_t before = m_liveLeaders[position - 1];
        int64_t beforeBytes = liveRootBytesOf(before);
        if (beforeBytes < bytes || (beforeBytes == bytes && before > owner)) {
            std::swap(m_liveLeaders[position - 1], m_liveLeaders[position]);
            --position;
        } else {
            break;
        }
    }
    // The dropped location keeps its total in m_liveRootBytes, so a later flush can bring it back
    // with its full sum.
    if (m_liveLeaders.size() > kMaximumLeaders) {
        m_liveLeaders.pop_back();
    }
}

// Replaces the running figures with those of the finished tree. Directory sums must already be in
// place, and ids final, because canonicalizeParallelNodes does not rewrite the ids held here.
void Scanner::refreshFinalLiveLocations() {
    if (!m_progress || m_result.nodes.empty()) {
        return;
    }
    // Pending bytes are dropped, not flushed, since the node totals already include them.
    m_livePendingOwner.reset();
    m_livePendingBytes = 0;
    m_liveRootBytes.clear();
    std::vector<int64_t> children = m_result.children(0).toVector();
    const NodeArray& nodes = m_result.nodes;
    std::stable_sort(children.begin(), children.end(), [&](int64_t a, int64_t b) {
        int64_t ba = nodes[static_cast<size_t>(a)].allocatedBytes;
        int64_t bb = nodes[static_cast<size_t>(b)].allocatedBytes;
        return ba != bb ? ba > bb : a < b;
    });
    if (children.size() > kMaximumLeaders) {
        children.resize(kMaximumLeaders);
    }
    m_liveLeaders = children;
    for (int64_t id : m_liveLeaders) {
        m_liveRootBytes[id] = nodes[static_cast<size_t>(id)].allocatedBytes;
    }
    m_liveAllocated = nodes[0].allocatedBytes;
    m_liveLogical = nodes[0].logicalBytes;
}

}  // namespace diskcore::detail
