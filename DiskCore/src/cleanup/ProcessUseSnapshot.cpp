// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/ProcessUseSnapshot.h"

#include <algorithm>
#include <string_view>

#include "diskcore/foundation/Paths.h"

namespace diskcore {

// Files one use under its path, each ancestor folder and each of its identities, so a later
// look-up answers "at or under" with one exact key instead of a search by prefix. The use is
// stored at most once, and not at all when each key was already taken. An empty path files no path
// keys, but the identities are still recorded.
void ProcessUseSnapshot::Index::add(const ProcessFileUse& use) {
    std::optional<uint32_t> kept;
    // The index of this use, kept the first time a key needs it.
    auto index = [&] {
        if (!kept) {
            // The identities are not copied into the stored use, as they live on as keys of
            // byIdentity.
            uses.push_back({use.pid, use.command, use.path, {}});
            kept = static_cast<uint32_t>(uses.size() - 1);
        }
        return *kept;
    };
    // The first use of a key in each process counts (in the first process
    // alone without everyProcess); false when it already had one there.
    auto record = [&](auto& map, auto key) {
        auto [entry, added] = map.try_emplace(std::move(key));
        Users& users = entry->second;
        if (added) {
            users.first = index();
            return true;
        }
        // Just the newest process recorded for the key is compared, so the uses of one process
        // must arrive together: pids 5, 7, 5 would record 5 twice under everyProcess.
        if (!everyProcess || uses[users.more.empty() ? users.first : users.more.back()].pid == use.pid) {
            return false;
        }
        users.more.push_back(index());
        return true;
    };
    // The path itself and each ancestor, by whole components; an ancestor
    // this process already has recorded has all of its own ancestors too.
    const std::string path = paths::comparable(use.path, false);
    std::string_view rest = path;
    bool fresh = !path.empty();
    // "/a/b/c" files "/a/b/c", "/a/b" and "/a"; the slash at position 0 ends the loop and "/" is
    // filed after it. If this process already had "/a/b", the walk stops there.
    while (fresh) {
        fresh = record(byPath, std::string(rest));
        const size_t slash = rest.rfind('/');
        if (!fresh || slash == std::string_view::npos || slash == 0) {
            break;
        }
        rest = rest.substr(0, slash);
    }
    if (fresh) {
        record(byPath, std::string("/"));
    }
    for (const FileObjectID& identity : use.identities) {
        record(byIdentity, identity);
    }
}

// Positions in a Users entry only grow, so the first match is also the earliest use added. A null
// `counted` lets each process count; otherwise it must be sorted, because it is searched by
// halving.
std::optional<uint32_t> ProcessUseSnapshot::Index::first(const Users& users,
                                                         const std::vector<int32_t>* counted) const {
    auto running = [&](uint32_t at) {
        return !counted || std::binary_search(counted->begin(), counted->end(), uses[at].pid);
    };
    if (running(users.first)) {
        return users.first;
    }
    for (uint32_t at : users.more) {
        if (running(at)) {
            return at;
        }
    }
    return std::nullopt;
}

// The path must be in the form paths::comparable gives, since the keys were made that way. The
// result points into `uses`, so it holds only while the index lives and nothing more is added.
const ProcessFileUse* ProcessUseSnapshot::Index::first(const std::string& comparablePath,
                                                       std::optional<FileObjectID> item,
                                                       const std::vector<int32_t>* counted) const {
    std::optional<uint32_t> found;
    if (auto users = byPath.find(comparablePath); users != byPath.end()) {
        found = first(users->second, counted);
    }
    if (item) {
        if (auto users = byIdentity.find(*item); users != byIdentity.end()) {
            if (auto at = first(users->second, counted)) {
                // Path and identity may lead to different uses; the lower position wins, so
                // positions 9 by path and 4 by identity give 4.
                found = std::min(found.value_or(*at), *at);
            }
        }
    }
    return found ? &uses[*found] : nullptr;
}

// The index is filled completely before the snapshot receives it; snapshots made by updated()
// share it from then on, so it must not change afterwards.
ProcessUseSnapshot ProcessUseSnapshot::take(const ProcessTable& table, uid_t uid,
                                            const CancellationToken& cancel, double takenAt,
                                            bool everyProcess) {
    auto index = std::make_shared<Index>();
    index->everyProcess = everyProcess;
    table.forEachUse(
        uid,
        [&](const ProcessFileUse& use) {
            index->add(use);
            return true;
        },
        cancel);
    ProcessUseSnapshot snapshot;
    snapshot.m_index = std::move(index);
    snapshot.m_takenAt = takenAt;
    return snapshot;
}

ProcessUseSnapshot ProcessUseSnapshot::of(const std::vector<ProcessFileUse>& uses, double takenAt) {
    auto index = std::make_shared<Index>();
    for (const ProcessFileUse& use : uses) {
        index->add(use);
    }
    ProcessUseSnapshot snapshot;
    snapshot.m_index = std::move(index);
    snapshot.m_takenAt = takenAt;
    return snapshot;
}

// Keeps this snapshot's index without copying it, limits it to the processes in `kept` and adds
// the index of `later`. Only the main index of each side is carried on, not an earlier kept list
// or later part. The limit finds each kept process only if the index was built with everyProcess,
// as otherwise a key knows just its first process.
ProcessUseSnapshot ProcessUseSnapshot::updated(std::vector<int32_t> kept,
                                               const ProcessUseSnapshot& later) const {
    ProcessUseSnapshot snapshot;
    snapshot.m_index = m_index;
    std::sort(kept.begin(), kept.end());
    // An empty list is still a limit and hides each use of the older index, whereas an unset
    // m_kept lets them all count.
    snapshot.m_kept = std::move(kept);
    if (!later.m_index->uses.empty()) {
        snapshot.m_later = later.m_index;
    }
    snapshot.m_takenAt = m_takenAt;
    return snapshot;
}

const ProcessFileUse* ProcessUseSnapshot::firstUseAtOrUnder(
    const std::string& comparablePath, std::optional<FileObjectID> item) const {
    const ProcessFileUse* found =
        m_index->first(comparablePath, item, m_kept ? &*m_kept : nullptr);
    if (m_later) {
        // The two parts hold different processes; table order is their ids.
        const ProcessFileUse* later = m_later->first(comparablePath, item, nullptr);
        // Positions in two indexes can't be compared, so the process id decides: pid 12 from the
        // later part goes before pid 40 from the older one.
        if (later && (!found || later->pid < found->pid)) {
            found = later;
        }
    }
    return found;
}

// Counts stored uses, including those of processes that m_kept leaves out; a use that brought no
// new key was never stored.
size_t ProcessUseSnapshot::useCount() const {
    return m_index->uses.size() + (m_later ? m_later->uses.size() : 0);
}

}  // namespace diskcore
