// SPDX-License-Identifier: MIT
#include <algorithm>

#include "diskcore/monitoring/RuntimeProcessGroups.h"
#include "monitoring/ProcessBuckets.h"

namespace diskcore {

namespace {

// Keeps the figures of process groups for a limited number of moments, oldest first, and returns
// them as a series for one group id. append forms the buckets of each grouping, replaces their
// text ids by small integer keys and stores one entry list per frame, sorted by key; metrics
// searches that list, and values does so frame by frame. m_keys, m_ids, m_useCounts and m_freeKeys
// form one id table and must change together: a key stays taken while a retained frame has an
// entry for it, and release then frees it for reuse.
constexpr int kMaximumLimit = 600;

bool byKey(const RuntimeProcessHistory::Frame::Entry& entry, uint32_t key) {
    return entry.key < key;
}

}  // namespace

// Out-of-range limits are pulled in rather than refused: 0 becomes 1 and 1000 becomes 600.
RuntimeProcessHistory::RuntimeProcessHistory(int limit) : m_limit(std::clamp(limit, 1, kMaximumLimit)) {}

void RuntimeProcessHistory::removeAll() {
    m_frames.clear();
    m_keys.clear();
    m_ids.clear();
    m_useCounts.clear();
    m_freeKeys.clear();
}

std::optional<uint32_t> RuntimeProcessHistory::keyOf(std::string_view id) const {
    const auto found = m_keys.find(std::string(id));
    if (found == m_keys.end()) {
        return std::nullopt;
    }
    return found->second;
}

// Freed keys are used before new ones, so the table does not grow with every id ever seen. A new
// key starts with a use count of 0, which the caller must raise when it stores an entry, as
// release relies on it.
uint32_t RuntimeProcessHistory::intern(std::string&& id) {
    if (auto found = m_keys.find(id); found != m_keys.end()) {
        return found->second;
    }
    uint32_t key;
    if (!m_freeKeys.empty()) {
        key = m_freeKeys.back();
        m_freeKeys.pop_back();
        m_ids[key] = id;
    } else {
        key = static_cast<uint32_t>(m_ids.size());
        m_ids.push_back(id);
        m_useCounts.push_back(0);
    }
    // The id is moved only here, after m_ids has taken its own copy.
    m_keys.emplace(std::move(id), key);
    return key;
}

void RuntimeProcessHistory::release(const Frame& frame) {
    for (const auto& entry : *frame.entries) {
        if (--m_useCounts[entry.key] == 0) {
            // The map entry must go first, since the text about to be cleared is the key it is
            // found by.
            m_keys.erase(m_ids[entry.key]);
            m_ids[entry.key].clear();
            m_ids[entry.key].shrink_to_fit();
            m_freeKeys.push_back(entry.key);
        }
    }
}

void RuntimeProcessHistory::append(Date date, int logicalCoreCount, const std::vector<RuntimeProcess>& processes) {
    Frame frame;
    frame.date = date;
    frame.logicalCoreCount = logicalCoreCount;
    std::vector<Frame::Entry> entries;
    entries.reserve(processes.size() + 64);
    for (auto grouping : RuntimeProcessGroupings::allCases) {
        for (auto& bucket : RuntimeProcessGroups::groupBuckets(processes, grouping, false)) {
            const auto metrics = RuntimeProcessGroups::aggregate(bucket.members);
            Frame::Entry entry;
            entry.key = intern(std::move(bucket.id));
            entry.hasCPU = metrics.cpuPercent.has_value();
            // The zero is only a filler; hasCPU tells an absent figure from a real 0%, and
            // hasResident does the same for memory.
            entry.cpuPercent = metrics.cpuPercent.value_or(0);
            entry.hasResident = metrics.residentBytes.has_value();
            entry.residentBytes = metrics.residentBytes.value_or(0);
            entries.push_back(entry);
        }
    }
    // A later grouping's entry under an equal id (a "process:" id, with the
    // same figures) replaces the earlier one.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Frame::Entry& a, const Frame::Entry& b) { return a.key < b.key; });
    std::vector<Frame::Entry> unique;
    unique.reserve(entries.size());
    // Equal keys are adjacent after the sort. A key is counted once per frame, not once per
    // grouping, because release later subtracts one for each stored entry.
    for (const auto& entry : entries) {
        if (!unique.empty() && unique.back().key == entry.key) {
            unique.back() = entry;
        } else {
            unique.push_back(entry);
            ++m_useCounts[entry.key];
        }
    }
    frame.entries = std::make_shared<const std::vector<Frame::Entry>>(std::move(unique));
    m_frames.push_back(std::move(frame));
    // Old frames are released only after the new one has been counted. An id present in both thus
    // never drops to zero and keeps its key.
    if (m_frames.size() > static_cast<std::size_t>(m_limit)) {
        const auto excess = static_cast<std::ptrdiff_t>(m_frames.size()) - m_limit;
        for (auto it = m_frames.begin(); it != m_frames.begin() + excess; ++it) {
            release(*it);
        }
        m_frames.erase(m_frames.begin(), m_frames.begin() + excess);
    }
}

std::optional<RuntimeProcessMetrics> RuntimeProcessHistory::metrics(const Frame& frame, std::string_view id) const {
    const auto key = keyOf(id);
    return key ? metrics(frame, *key) : std::nullopt;
}

// The binary search relies on append having sorted the entries by key. No entry gives nothing,
// while an entry without figures gives metrics with both fields absent.
std::optional<RuntimeProcessMetrics> RuntimeProcessHistory::metrics(const Frame& frame, uint32_t key) {
    const std::vector<Frame::Entry>& entries = *frame.entries;
    const auto found = std::lower_bound(entries.begin(), entries.end(), key, byKey);
    if (found == entries.end() || found->key != key) {
        return std::nullopt;
    }
    RuntimeProcessMetrics metrics;
    if (found->hasCPU) {
        metrics.cpuPercent = found->cpuPercent;
    }
    if (found->hasResident) {
        metrics.residentBytes = found->residentBytes;
    }
    return metrics;
}

// Returns one value per frame, with a gap where the group or figure is missing, so that positions
// match the frames. An unknown id gives gaps throughout.
std::vector<std::optional<double>> RuntimeProcessHistory::values(std::string_view id, Metric metric,
                                                                 RuntimeCPUScale scale) const {
    std::vector<std::optional<double>> series;
    series.reserve(m_frames.size());
    const auto key = keyOf(id);
    for (const auto& frame : m_frames) {
        const auto figures = key ? metrics(frame, *key) : std::nullopt;
        if (!figures) {
            series.emplace_back();
        } else if (metric == Metric::residentMemory) {
            series.push_back(figures->residentBytes ? std::optional(static_cast<double>(*figures->residentBytes))
                                                    : std::nullopt);
        } else {
            // The scale uses the core count stored with the frame, so older values stay right if
            // the count changes: 200% is 50% in a frame with 4 cores and 25% in one with 8.
            series.push_back(
                RuntimeCPUScales::processPercent(scale, figures->cpuPercent, frame.logicalCoreCount));
        }
    }
    return series;
}

}  // namespace diskcore
