// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/ProcessUseSnapshot.h"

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
            const std::string path = paths::comparable(use.path, false);
            bool kept = false;
            auto record = [&](std::string key) {
                // The first use of a path wins; an ancestor already recorded
                // has all of its own ancestors recorded too.
                auto [entry, added] = snapshot.m_first.try_emplace(std::move(key), 0);
                if (!added) {
                    return false;
                }
                if (!kept) {
                    snapshot.m_uses.push_back(use);
                    kept = true;
                }
                entry->second = snapshot.m_uses.size() - 1;
                return true;
            };
            // The path itself and each ancestor, by whole components.
            std::string_view rest = path;
            for (;;) {
                if (!record(std::string(rest))) {
                    return true;
                }
                const size_t slash = rest.rfind('/');
                if (slash == std::string_view::npos || slash == 0) {
                    break;
                }
                rest = rest.substr(0, slash);
            }
            record("/");
            return true;
        },
        cancel);
    return snapshot;
}

const ProcessFileUse* ProcessUseSnapshot::firstUseAtOrUnder(
    const std::string& comparablePath) const {
    auto found = m_first.find(comparablePath);
    return found == m_first.end() ? nullptr : &m_uses[found->second];
}

}  // namespace diskcore
