// SPDX-License-Identifier: MIT
// The bookkeeping of one discovery walk: counts, depth, time and whether
// anything was left out.
#pragma once

#include <sys/stat.h>

#include <functional>
#include <string>

#include "diskcore/apps/ApplicationDiscovery.h"
#include "diskcore/foundation/Date.h"

namespace diskcore::apps {

class DiscoveryWalk {
public:
    DiscoveryWalk(const DiscoveryLimits& limits, const CancellationToken& cancel)
        : m_limits(limits), m_cancel(cancel), m_deadline(monotonicSeconds() + limits.maximumSeconds) {
        if (limits.maximumEntries < 1 || limits.maximumApplications < 1 || limits.maximumDepth < 1) {
            m_stopped = true;
            complete = false;
        }
    }

    // Counts one examined item; false (and the walk stops, incomplete) when
    // a limit or the time budget is reached first. Throws CancelledError.
    bool admit() {
        m_cancel.throwIfCancelled();
        if (m_stopped) {
            return false;
        }
        if (m_entries >= m_limits.maximumEntries || applications >= m_limits.maximumApplications ||
            monotonicSeconds() > m_deadline) {
            m_stopped = true;
            complete = false;
            return false;
        }
        ++m_entries;
        return true;
    }
    bool stopped() const { return m_stopped; }
    // When the time budget ends, in monotonic seconds.
    double deadline() const { return m_deadline; }
    int maximumDepth() const { return m_limits.maximumDepth; }
    const CancellationToken& cancel() const { return m_cancel; }

    // Visits the files below `root` (its folders walked without following
    // links, hidden names skipped), calling `visit(path, relative)` for
    // every regular file or link to one. A missing root is no gap; a folder
    // that cannot be read, a folder link or a tree deeper than the limit
    // makes the walk incomplete.
    void files(const std::string& root, const std::function<void(const std::string&, const std::string&)>& visit);

    bool complete = true;
    int64_t applications = 0;

private:
    void folder(const std::string& path, const std::string& relative, int depth,
                const std::function<void(const std::string&, const std::string&)>& visit);

    DiscoveryLimits m_limits;
    const CancellationToken& m_cancel;
    double m_deadline;
    int64_t m_entries = 0;
    bool m_stopped = false;
};

}  // namespace diskcore::apps
