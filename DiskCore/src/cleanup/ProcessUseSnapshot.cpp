// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/ProcessUseSnapshot.h"

#include <algorithm>
#include <string_view>

#include "diskcore/foundation/Paths.h"

namespace diskcore {

ProcessUseSnapshot ProcessUseSnapshot::take(const ProcessTable& table, uid_t uid,
                                            const CancellationToken& cancel, double takenAt) {
    ProcessUseSnapshot snapshot;
    snapshot.m_takenAt = takenAt;
    table.forEachUse(
        uid,
        [&](const ProcessFileUse& use) {
            std::optional<size_t> kept;
            // The index of this use, kept the first time a key needs it.
            auto index = [&] {
                if (!kept) {
                    snapshot.m_uses.push_back({use.pid, use.command, use.path, {}});
                    kept = snapshot.m_uses.size() - 1;
                }
                return *kept;
            };
            // The first use of a key wins.
            auto record = [&](auto& map, auto key) {
                auto [entry, added] = map.try_emplace(std::move(key), 0);
                if (added) {
                    entry->second = index();
                }
                return added;
            };
            // The path itself and each ancestor, by whole components; an
            // ancestor already recorded has all of its own ancestors too.
            const std::string path = paths::comparable(use.path, false);
            std::string_view rest = path;
            bool fresh = !path.empty();
            while (fresh) {
                fresh = record(snapshot.m_first, std::string(rest));
                const size_t slash = rest.rfind('/');
                if (!fresh || slash == std::string_view::npos || slash == 0) {
                    break;
                }
                rest = rest.substr(0, slash);
            }
            if (fresh) {
                record(snapshot.m_first, std::string("/"));
            }
            for (const FileObjectID& identity : use.identities) {
                record(snapshot.m_firstByIdentity, identity);
            }
            return true;
        },
        cancel);
    return snapshot;
}

const ProcessFileUse* ProcessUseSnapshot::firstUseAtOrUnder(
    const std::string& comparablePath, std::optional<FileObjectID> item) const {
    std::optional<size_t> first;
    if (auto found = m_first.find(comparablePath); found != m_first.end()) {
        first = found->second;
    }
    if (item) {
        if (auto found = m_firstByIdentity.find(*item); found != m_firstByIdentity.end()) {
            first = std::min(first.value_or(found->second), found->second);
        }
    }
    return first ? &m_uses[*first] : nullptr;
}

}  // namespace diskcore
