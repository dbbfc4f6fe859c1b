// SPDX-License-Identifier: MIT
// What the processes of one user use at one moment, looked up by path.
#pragma once

#include <sys/types.h>

#include <functional>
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
    static ProcessUseSnapshot take(const ProcessTable& table, uid_t uid,
                                   const CancellationToken& cancel, double takenAt);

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
    size_t useCount() const { return m_uses.size(); }

private:
    struct IdentityHash {
        size_t operator()(const FileObjectID& id) const noexcept {
            return std::hash<uint64_t>()(id.first * 0x9E3779B97F4A7C15ull ^ id.second);
        }
    };
    std::vector<ProcessFileUse> m_uses;  // only the uses that came first for some path or identity
    std::unordered_map<std::string, size_t> m_first;  // path or ancestor → index in m_uses
    std::unordered_map<FileObjectID, size_t, IdentityHash> m_firstByIdentity;
    double m_takenAt = 0;
};

}  // namespace diskcore
