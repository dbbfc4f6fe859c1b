// SPDX-License-Identifier: MIT
// Sampled processes folded into groups (one per process, per parent tree or
// per application), a bounded history of their figures, and the line pieces
// of a trend chart. Pure value computation: no system calls, no shared state.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "diskcore/monitoring/RuntimeProcess.h"

namespace diskcore {

enum class RuntimeProcessGrouping { individual, parentTree, application };

namespace RuntimeProcessGroupings {
inline constexpr RuntimeProcessGrouping allCases[] = {
    RuntimeProcessGrouping::individual, RuntimeProcessGrouping::parentTree, RuntimeProcessGrouping::application};
std::string_view rawValue(RuntimeProcessGrouping grouping);  // "Processes", "Parent groups", "Applications"
std::optional<RuntimeProcessGrouping> fromRawValue(std::string_view text);
}  // namespace RuntimeProcessGroupings

struct RuntimeProcessMetrics {
    std::optional<double> cpuPercent;  // percent of one core
    std::optional<uint64_t> residentBytes;
    friend bool operator==(const RuntimeProcessMetrics&, const RuntimeProcessMetrics&) = default;
};

struct RuntimeProcessGroup {
    std::string id;  // "process:PID:START", "parent:PID:START" or "application:FOLDER"
    std::string name;
    RuntimeProcess representative;
    std::vector<RuntimeProcess> members;  // representative first, then by pid
    RuntimeProcessMetrics metrics;        // absent figures when any member lacks one

    std::optional<double> cpuPercent() const { return metrics.cpuPercent; }
    std::optional<uint64_t> residentBytes() const { return metrics.residentBytes; }
};

namespace RuntimeProcessGroups {

// "process:" + pid + ":" + started.
std::string processID(const RuntimeProcessIdentity& identity);

// The groups of `processes`, in ascending order of id (byte order).
// Parent trees end at a parent of pid 0 or 1, a parent not in the list or a
// parent that started later (its pid was reused); a cycle is rooted at its
// smallest pid. Applications: the outermost ".app/" bundle of the path,
// else, outside the shared program folders, the executable's folder;
// anything else stands alone under its "process:" id.
std::vector<RuntimeProcessGroup> build(const std::vector<RuntimeProcess>& processes,
                                       RuntimeProcessGrouping grouping);

// The application folder a path groups under ("" when none): the bundle
// path with ".app" in lower case, or the folder of an executable outside
// the shared folders (`home` is the owner's home, for ~/.local/bin).
std::string applicationFolder(std::string_view executablePath, std::string_view home);

}  // namespace RuntimeProcessGroups

// The figures of every group of every grouping, for the last `limit`
// samples. Group ids are interned once for the whole history and each frame
// keeps a sorted array of (id, figures), so 120 frames of a few thousand
// processes stay small. A value type: a copy shares the frames' arrays
// (they never change once made) and copies only the id table, so a worker
// can copy the published history, append to the copy and publish that.
// One object is not safe for concurrent use; copies are independent.
class RuntimeProcessHistory {
public:
    enum class Metric { cpu, residentMemory };

    struct Frame {
        Date date;
        int logicalCoreCount = 0;

        // One group's figures, by interned id.
        struct Entry {
            uint32_t key = 0;
            bool hasCPU = false;
            bool hasResident = false;
            double cpuPercent = 0;
            uint64_t residentBytes = 0;
        };
        std::shared_ptr<const std::vector<Entry>> entries;  // ascending key; never null
    };

    // `limit` clamped to 1…600.
    explicit RuntimeProcessHistory(int limit);

    const std::vector<Frame>& frames() const { return m_frames; }
    int limit() const { return m_limit; }

    // The figures of group `id` in `frame`; nothing when the group is not in it.
    std::optional<RuntimeProcessMetrics> metrics(const Frame& frame, std::string_view id) const;

    void removeAll();
    // Groups `processes` under all three groupings into one frame; drops the
    // oldest frames beyond the limit.
    void append(Date date, int logicalCoreCount, const std::vector<RuntimeProcess>& processes);
    // One value per frame, oldest first; absent where the group is missing or
    // its figure is (CPU converted on `scale` with the frame's core count).
    std::vector<std::optional<double>> values(std::string_view id, Metric metric, RuntimeCPUScale scale) const;

private:
    std::optional<uint32_t> keyOf(std::string_view id) const;
    static std::optional<RuntimeProcessMetrics> metrics(const Frame& frame, uint32_t key);
    uint32_t intern(std::string&& id);
    void release(const Frame& frame);

    std::vector<Frame> m_frames;  // oldest first
    int m_limit;
    // The interned ids: text, and in how many frames each occurs (0: free).
    std::unordered_map<std::string, uint32_t> m_keys;
    std::vector<std::string> m_ids;
    std::vector<uint32_t> m_useCounts;
    std::vector<uint32_t> m_freeKeys;
};

struct RuntimeTrendPoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const RuntimeTrendPoint&, const RuntimeTrendPoint&) = default;
};

namespace RuntimeTrendSegments {
// The polyline pieces of `values` in a chart of `width` × `height` (origin at
// the top left): runs of valid (present, finite, non-negative) values, x by
// index over all values, y against a ceiling of at least 1 and
// `minimumCeiling`. No pieces for a size that is not finite and positive.
std::vector<std::vector<RuntimeTrendPoint>> make(const std::vector<std::optional<double>>& values, double width,
                                                 double height, double minimumCeiling);
}  // namespace RuntimeTrendSegments

}  // namespace diskcore
