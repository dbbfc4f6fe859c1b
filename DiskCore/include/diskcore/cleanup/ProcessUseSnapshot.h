// SPDX-License-Identifier: MIT
// What the processes of one user use at one moment, looked up by path.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "diskcore/cleanup/ProcessTable.h"
#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// One walk of a process table, indexed so that the question "which process
// first uses something at or under this path" costs one lookup instead of a
// walk. Immutable once taken; any thread may read it.
class ProcessUseSnapshot {
public:
    // Walks `table` once for `uid` (the whole table: nothing stops early),
    // at `takenAt` on the monotonic clock. Throws what forEachUse throws.
    // `everyProcess`: the index keeps the first use of each path by every
    // process, not only the first process's, so that updated() can leave
    // processes out (more memory; a snapshot never updated needs only the
    // first).
    static ProcessUseSnapshot take(const ProcessTable& table, uid_t uid,
                                   const CancellationToken& cancel, double takenAt,
                                   bool everyProcess = false);

    // The uses `uses` (in ascending process id order, as a walk visits
    // them), indexed as a walk's.
    static ProcessUseSnapshot of(const std::vector<ProcessFileUse>& uses, double takenAt);

    // This snapshot's walk (taken with `everyProcess`) with only the
    // processes `kept` (ids of processes of that walk) counted and the uses
    // of `later` (processes walked since, none of them among `kept`) added,
    // in place of those of an earlier update; still dated as the walk: what
    // is known of the processes running now, as old as its oldest part.
    // Shares the walk's index.
    ProcessUseSnapshot updated(std::vector<int32_t> kept,
                               const ProcessUseSnapshot& later) const;

    // The first use in table order whose path, compared as
    // paths::comparable(…, false) makes it, is `comparablePath` or lies
    // under it by whole components ("/" holds every path), or, when `item`
    // is given, one of whose identities is `item` (the file itself, or a
    // folder above it as its process sees it: so a file used under another
    // name, such as a bind mount of its folder, is still found). Null when
    // no process uses anything there. Valid as long as the snapshot; the
    // use returned carries no identities.
    const ProcessFileUse* firstUseAtOrUnder(const std::string& comparablePath,
                                            std::optional<FileObjectID> item = std::nullopt) const;

    double takenAt() const { return m_takenAt; }
    size_t useCount() const;

private:
    struct IdentityHash {
        size_t operator()(const FileObjectID& id) const noexcept {
            return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
        }
    };
    // The processes that use one path or identity: for each of them, in
    // table order, the index of its first use there.
    struct Users {
        uint32_t first = 0;
        std::vector<uint32_t> more;
    };
    struct Index {
        bool everyProcess = true;          // else only the first process of each key is kept
        std::vector<ProcessFileUse> uses;  // only the uses that came first in their process for some key
        std::unordered_map<std::string, Users> byPath;  // path or ancestor
        std::unordered_map<FileObjectID, Users, IdentityHash> byIdentity;

        void add(const ProcessFileUse& use);
        // The index in `uses` of the first use of `users` by a process in
        // `counted` (by any process when null).
        std::optional<uint32_t> first(const Users& users, const std::vector<int32_t>* counted) const;
        // firstUseAtOrUnder, counting only the processes `counted`.
        const ProcessFileUse* first(const std::string& comparablePath, std::optional<FileObjectID> item,
                                    const std::vector<int32_t>* counted) const;
    };

    std::shared_ptr<const Index> m_index = std::make_shared<const Index>();
    std::optional<std::vector<int32_t>> m_kept;   // the processes of m_index that count (all when absent)
    std::shared_ptr<const Index> m_later;          // processes walked since
    double m_takenAt = 0;
};

}  // namespace diskcore
