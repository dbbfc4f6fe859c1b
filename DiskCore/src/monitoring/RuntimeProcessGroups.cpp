// SPDX-License-Identifier: MIT
#include "diskcore/monitoring/RuntimeProcessGroups.h"

#include "monitoring/ProcessBuckets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace diskcore {

namespace RuntimeProcessGroupings {

// Sorts a process list into buckets by application folder, by topmost known ancestor or one for
// each process, and builds self-contained groups from them. groupBuckets derives a text id for
// each process: applicationFolder supplies it for applications, RootFinder for parent trees, and
// processID wherever no folder or tree applies. Buckets only point into the caller's list, which
// must stay unchanged while they are in use. build then puts the representative first, sums the
// members through aggregate and copies the processes, so its groups no longer depend on that list.
std::string_view rawValue(RuntimeProcessGrouping grouping) {
    switch (grouping) {
        case RuntimeProcessGrouping::individual:
            return "Processes";
        case RuntimeProcessGrouping::parentTree:
            return "Parent groups";
        case RuntimeProcessGrouping::application:
            break;
    }
    return "Applications";
}

std::optional<RuntimeProcessGrouping> fromRawValue(std::string_view text) {
    for (auto grouping : allCases) {
        if (rawValue(grouping) == text) {
            return grouping;
        }
    }
    return std::nullopt;
}

}  // namespace RuntimeProcessGroupings

namespace RuntimeProcessGroups {

namespace {

using Identity = RuntimeProcessIdentity;
using IdentityHash = RuntimeProcessIdentityHash;

// Folders that hold many unrelated programs: an executable directly in one
// of them is not grouped by its folder.
constexpr std::array<std::string_view, 9> kSharedFolders = {
    "/", "/bin", "/sbin", "/usr/bin", "/usr/sbin", "/usr/local/bin", "/usr/lib", "/usr/libexec", "/opt"};

// HOME is read once, on the first call; later changes to the environment have no effect. An unset
// variable gives an empty text, which switches off the ~/.local/bin rule in applicationFolder.
const std::string& homeFolder() {
    static const std::string home = [] {
        const char* value = std::getenv("HOME");
        return std::string(value ? value : "");
    }();
    return home;
}

// Finds the first ".app/" in any ASCII letter case. The first match is the outermost bundle, so a
// helper in "/Applications/A.app/Contents/B.app/x" falls under A.
std::size_t findBundleMark(std::string_view path) {
    constexpr std::string_view mark = ".app/";
    for (std::size_t at = 0; at + mark.size() <= path.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < mark.size() && same; ++i) {
            const char c = path[at + i];
            // Adding 32 turns an ASCII capital into its small letter without depending on the
            // locale.
            same = (c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c) == mark[i];
        }
        if (same) {
            return at;
        }
    }
    return std::string_view::npos;
}

std::string lastComponent(std::string_view folder) {
    return std::string(folder.substr(folder.rfind('/') + 1));
}

// Finds the topmost ancestor of each process within one list. It holds pointers into that list, so
// the list must neither be resized nor destroyed before the finder. Answers are remembered across
// calls, while m_path and m_visited are scratch space reused to save allocations, so one finder
// must not be used by two threads at once.
class RootFinder {
public:
    explicit RootFinder(const std::vector<RuntimeProcess>& processes) {
        m_byPID.reserve(processes.size());
        for (const auto& process : processes) {
            auto [at, added] = m_byPID.emplace(process.id.pid, &process);
            // If a PID occurs twice, the later start wins, and on equal starts the later entry in
            // the list; parent links then lead to the newest holder of the PID.
            if (!added && process.id.started >= at->second->id.started) {
                at->second = &process;
            }
        }
    }

    // Climbs until it meets a process already answered, one without a usable parent, or a loop,
    // then stores the answer for the whole path. For 30 → 20 → 10 all three get 10; a later child
    // 31 of 20 stops at 20, so shared ancestors are not climbed again.
    const RuntimeProcess* root(const RuntimeProcess& start) {
        if (auto known = m_memo.find(start.id); known != m_memo.end()) {
            return known->second;
        }
        m_path.clear();
        m_visited.clear();
        const RuntimeProcess* current = &start;
        const RuntimeProcess* answer = nullptr;
        for (;;) {
            if (auto known = m_memo.find(current->id); known != m_memo.end()) {
                answer = known->second;
                break;
            }
            // Equal start times are allowed between parent and child, so links can form a loop.
            // Its members are the path from the first sighting on; anything before merely leads
            // into it. With the path 50, 40, 30 and then 40 again, the loop is 40 and 30, and 30
            // is chosen. Taking the lowest PID gives the same root wherever the climb enters.
            if (auto seen = m_visited.find(current->id); seen != m_visited.end()) {
                answer = m_path[seen->second];
                for (std::size_t i = seen->second; i < m_path.size(); ++i) {
                    if (m_path[i]->id.pid < answer->id.pid) {
                        answer = m_path[i];
                    }
                }
                break;
            }
            m_visited.emplace(current->id, m_path.size());
            m_path.push_back(current);
            const RuntimeProcess* parent = parentOf(*current);
            if (!parent) {
                answer = current;
                break;
            }
            current = parent;
        }
        for (const auto* process : m_path) {
            m_memo[process->id] = answer;
        }
        return answer;
    }

private:
    // Children of PID 1 or 0 are roots, otherwise nearly everything would fall into one group. A
    // supposed parent that started after its child is a later process that reused the PID, so that
    // link is dropped as well.
    const RuntimeProcess* parentOf(const RuntimeProcess& child) const {
        if (child.parentPID < 2) {
            return nullptr;
        }
        auto found = m_byPID.find(child.parentPID);
        if (found == m_byPID.end() || found->second->id == child.id ||
            found->second->id.started > child.id.started) {
            return nullptr;
        }
        return found->second;
    }

    std::unordered_map<int32_t, const RuntimeProcess*> m_byPID;
    std::unordered_map<Identity, const RuntimeProcess*, IdentityHash> m_memo;
    std::unordered_map<Identity, std::size_t, IdentityHash> m_visited;
    std::vector<const RuntimeProcess*> m_path;
};

}  // namespace

// An empty member list gives sums of zero, not absent figures.
RuntimeProcessMetrics aggregate(const std::vector<const RuntimeProcess*>& members) {
    RuntimeProcessMetrics metrics;
    double cpu = 0;
    bool cpuKnown = true;
    uint64_t resident = 0;
    bool residentKnown = true;
    for (const auto* member : members) {
        const auto& share = member->cpuPercent;
        if (!share || !std::isfinite(*share) || *share < 0) {
            cpuKnown = false;
        } else {
            cpu += *share;
        }
        // The limit is tested before adding, so the sum cannot wrap. Once a figure is marked
        // unknown, no later member makes it known again.
        if (!member->residentBytes || *member->residentBytes > UINT64_MAX - resident) {
            residentKnown = false;
        } else {
            resident += *member->residentBytes;
        }
    }
    // Finite shares can still add up to infinity, hence the second test on the sum.
    if (cpuKnown && std::isfinite(cpu)) {
        metrics.cpuPercent = cpu;
    }
    if (residentKnown) {
        metrics.residentBytes = resident;
    }
    return metrics;
}

// The start value keeps two processes that held the same PID one after the other under different
// ids.
std::string processID(const RuntimeProcessIdentity& identity) {
    return "process:" + std::to_string(identity.pid) + ":" + std::to_string(identity.started);
}

// An empty result means "do not group by folder". "/opt/tool/bin/x" gives "/opt/tool/bin",
// "/usr/bin/x" gives nothing, and "/Apps/Foo.APP/x" gives "/Apps/Foo.app", the suffix being
// rewritten so that spellings of it share a group.
std::string applicationFolder(std::string_view executablePath, std::string_view home) {
    const auto mark = findBundleMark(executablePath);
    if (mark != std::string_view::npos) {
        return std::string(executablePath.substr(0, mark)) + ".app";
    }
    const auto slash = executablePath.rfind('/');
    if (executablePath.empty() || executablePath.front() != '/' || slash == std::string_view::npos) {
        return {};
    }
    // For a file directly under the root the text before the slash is empty, so "/" is put in to
    // match the shared folder list.
    const std::string_view folder = slash == 0 ? std::string_view("/") : executablePath.substr(0, slash);
    for (auto shared : kSharedFolders) {
        if (folder == shared) {
            return {};
        }
    }
    // 11 is the length of "/.local/bin". The size test makes this an exact match: folders below
    // ~/.local/bin still form groups of their own.
    if (!home.empty() && folder.size() == home.size() + 11 && folder.starts_with(home) &&
        folder.substr(home.size()) == "/.local/bin") {
        return {};
    }
    return std::string(folder);
}

std::vector<ProcessBucket> groupBuckets(const std::vector<RuntimeProcess>& processes,
                                        RuntimeProcessGrouping grouping, bool sorted) {
    std::unordered_map<std::string, ProcessBucket> buckets;
    buckets.reserve(processes.size());
    std::optional<RootFinder> roots;
    if (grouping == RuntimeProcessGrouping::parentTree) {
        roots.emplace(processes);
    }
    const std::string& home = homeFolder();
    for (const auto& process : processes) {
        std::string key;
        std::string folderName;
        std::string_view name = process.name;
        const RuntimeProcess* candidate = &process;
        bool oldestRepresents = false;
        if (grouping == RuntimeProcessGrouping::parentTree) {
            // Every member of a tree reaches the same root, so the candidate is the same for the
            // whole bucket and needs no comparison of start values.
            candidate = roots->root(process);
            key = "parent:" + std::to_string(candidate->id.pid) + ":" + std::to_string(candidate->id.started);
            name = candidate->name;
        } else if (grouping == RuntimeProcessGrouping::application && process.executablePath) {
            std::string folder = applicationFolder(*process.executablePath, home);
            if (!folder.empty()) {
                key = "application:" + folder;
                folderName = lastComponent(folder);
                if (folderName.ends_with(".app")) {
                    folderName.resize(folderName.size() - 4);  // only bundles end so: their path holds ".app/"
                }
                name = folderName;
                oldestRepresents = true;
            }
        }
        if (key.empty()) {
            key = processID(process.id);
        }
        // try_emplace copies the key, as it is passed as an lvalue; that is why `key` is still
        // intact and may be moved into the bucket afterwards.
        auto [at, added] = buckets.try_emplace(key);
        auto& bucket = at->second;
        if (added) {
            bucket.id = std::move(key);
            bucket.name = name;
            bucket.representative = candidate;
        } else if (oldestRepresents && candidate->id.started < bucket.representative->id.started) {
            bucket.representative = candidate;
        }
        bucket.members.push_back(&process);
    }
    std::vector<ProcessBucket> ordered;
    ordered.reserve(buckets.size());
    for (auto& entry : buckets) {
        ordered.push_back(std::move(entry.second));
    }
    // The hash map yields no fixed order. Ids are compared as text, so "process:10:5" comes before
    // "process:9:5".
    if (sorted) {
        std::sort(ordered.begin(), ordered.end(),
                  [](const ProcessBucket& a, const ProcessBucket& b) { return a.id < b.id; });
    }
    return ordered;
}

std::vector<RuntimeProcessGroup> build(const std::vector<RuntimeProcess>& processes,
                                       RuntimeProcessGrouping grouping) {
    auto buckets = groupBuckets(processes, grouping);
    std::vector<RuntimeProcessGroup> groups;
    groups.reserve(buckets.size());
    for (auto& bucket : buckets) {
        const auto representative = bucket.representative->id;
        // The representative comes first and the others follow by PID; a stable sort keeps list
        // order for equal PIDs.
        std::stable_sort(bucket.members.begin(), bucket.members.end(),
                         [&](const RuntimeProcess* a, const RuntimeProcess* b) {
                             const bool aFirst = a->id == representative;
                             const bool bFirst = b->id == representative;
                             if (aFirst != bFirst) {
                                 return aFirst;
                             }
                             return a->id.pid < b->id.pid;
                         });
        RuntimeProcessGroup group;
        group.id = std::move(bucket.id);
        group.name = std::move(bucket.name);
        group.representative = *bucket.representative;
        group.metrics = aggregate(bucket.members);
        group.members.reserve(bucket.members.size());
        for (const auto* member : bucket.members) {
            group.members.push_back(*member);
        }
        groups.push_back(std::move(group));
    }
    return groups;
}

}  // namespace RuntimeProcessGroups

}  // namespace diskcore
