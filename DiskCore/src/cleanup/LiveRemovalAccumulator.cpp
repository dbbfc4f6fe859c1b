// SPDX-License-Identifier: MIT
#include "diskcore/cleanup/LiveRemovalAccumulator.h"

#include <algorithm>

#include "diskcore/foundation/Saturating.h"

namespace diskcore {

EngineError removalMeasurementFailure(std::string message) {
    return EngineError("RemovalMeasurement", 1, std::move(message));
}

LiveRemovalAccumulator::LiveRemovalAccumulator(int64_t pathCount, int64_t maximumTracked)
    : m_paths(pathCount < 1 ? 0 : static_cast<size_t>(pathCount)),
      m_maximumTracked(maximumTracked < 2 ? 1 : static_cast<size_t>(maximumTracked)) {}

void LiveRemovalAccumulator::addBytes(int64_t& target, int64_t amount) {
    if (saturatingAddInPlace(target, amount)) {
        m_incomplete = true;
    }
}

int64_t LiveRemovalAccumulator::sum(int64_t a, int64_t b) {
    int64_t result = a;
    addBytes(result, b);
    return result;
}

void LiveRemovalAccumulator::add(const LiveRemovalFact& fact) {
    if (m_finished || fact.pathIndex < 0 ||
        fact.pathIndex >= static_cast<int64_t>(m_paths.size()) || fact.allocatedBytes < 0 ||
        fact.linkCount == 0) {
        throw removalMeasurementFailure("Invalid live allocation metadata.");
    }
    const auto index = static_cast<size_t>(fact.pathIndex);
    m_total.files += 1;
    m_paths[index].files += 1;

    if (fact.linkCount == 1) {
        addSize(fact.allocatedBytes, {fact.pathIndex});
        member(fact, true, {{fact.pathIndex, true}});
        return;
    }

    const Identity identity{fact.device, fact.inode};
    auto found = m_links.find(identity);
    if (found == m_links.end()) {
        if (tracked() >= m_maximumTracked) {
            throw removalMeasurementFailure(
                "Too many shared identities. Measure a smaller selection.");
        }
        found = m_links.emplace(identity, Linked{fact, {}, 0, true}).first;
    }
    Linked& linked = found->second;
    const LiveRemovalFact& first = linked.fact;
    if (first.linkCount != fact.linkCount || first.allocatedBytes != fact.allocatedBytes ||
        first.privateBytes != fact.privateBytes || first.sharing != fact.sharing ||
        first.cloneVolumeID != fact.cloneVolumeID || first.cloneID != fact.cloneID ||
        first.cloneReferenceCount != fact.cloneReferenceCount) {
        linked.stable = false;
        m_incomplete = true;
    }
    linked.names += 1;
    linked.namesByPath[fact.pathIndex] += 1;
}

void LiveRemovalAccumulator::addSize(int64_t amount, const std::vector<int64_t>& holders) {
    addBytes(m_total.sizeBytes, amount);
    for (int64_t index : holders) {
        addBytes(m_paths[static_cast<size_t>(index)].sizeBytes, amount);
    }
}

void LiveRemovalAccumulator::member(const LiveRemovalFact& fact, bool removedTogether,
                                    const Holders& holders) {
    const int64_t allocated = fact.allocatedBytes;
    const int64_t privatePart =
        fact.privateBytes ? std::clamp<int64_t>(*fact.privateBytes, 0, allocated) : 0;

    if (fact.sharing == LiveRemovalFact::Sharing::unshared) {
        const int64_t own = fact.privateBytes ? privatePart : allocated;
        account(removedTogether, holders, own, allocated - own);
        return;
    }
    const bool completeIdentity = fact.sharing == LiveRemovalFact::Sharing::shared &&
                                  fact.cloneVolumeID && *fact.cloneVolumeID != 0 && fact.cloneID &&
                                  *fact.cloneID != 0 && fact.cloneReferenceCount &&
                                  *fact.cloneReferenceCount >= 2;
    if (!completeIdentity) {
        account(removedTogether, holders, privatePart, allocated - privatePart);
        return;
    }
    account(removedTogether, holders, privatePart, 0);
    const Identity family{*fact.cloneVolumeID, *fact.cloneID};
    auto found = m_groups.find(family);
    if (found == m_groups.end()) {
        if (tracked() >= m_maximumTracked) {
            throw removalMeasurementFailure("Too many clone groups. Measure a smaller selection.");
        }
        found =
            m_groups
                .emplace(family,
                         CloneGroup{*fact.cloneReferenceCount, allocated - privatePart, 0, {}, {}})
                .first;
    }
    CloneGroup& group = found->second;
    group.references = std::max(group.references, *fact.cloneReferenceCount);
    group.bytes = std::max(group.bytes, allocated - privatePart);
    if (removedTogether) {
        group.membersRemoved += 1;
    }
    for (const auto& [index, alone] : holders) {
        group.holdingPaths.insert(index);
        if (alone) {
            group.removedByPath[index] += 1;
        }
    }
}

void LiveRemovalAccumulator::account(bool removedTogether, const Holders& holders, int64_t own,
                                     int64_t uncertain) {
    if (removedTogether) {
        addBytes(m_total.freesBytes, own);
        addBytes(m_total.uncertainBytes, uncertain);
    } else {
        addBytes(m_total.heldElsewhereBytes, sum(own, uncertain));
    }
    for (const auto& [index, alone] : holders) {
        LiveRemovalTotals& path = m_paths[static_cast<size_t>(index)];
        if (alone) {
            addBytes(path.freesBytes, own);
            addBytes(path.uncertainBytes, uncertain);
        } else {
            addBytes(path.heldElsewhereBytes, sum(own, uncertain));
        }
    }
}

std::pair<std::vector<LiveRemovalTotals>, LiveRemovalTotals> LiveRemovalAccumulator::finish() {
    if (m_finished) {
        throw removalMeasurementFailure("The allocation measurement has already finished.");
    }
    auto links = std::move(m_links);
    m_links.clear();
    for (auto& [identity, linked] : links) {
        const LiveRemovalFact& fact = linked.fact;
        // Path order keeps the settlement independent of the map's order.
        std::vector<std::pair<int64_t, int64_t>> byPath(linked.namesByPath.begin(),
                                                        linked.namesByPath.end());
        std::sort(byPath.begin(), byPath.end());
        std::vector<int64_t> holding;
        Holders holders;
        for (const auto& [index, names] : byPath) {
            holding.push_back(index);
            holders.emplace_back(index,
                                 linked.stable && names == static_cast<int64_t>(fact.linkCount));
        }
        addSize(fact.allocatedBytes, holding);
        if (linked.stable) {
            member(fact, linked.names == static_cast<int64_t>(fact.linkCount), holders);
        } else {
            account(false, holders, 0, fact.allocatedBytes);
        }
    }
    for (auto& [family, group] : m_groups) {
        const auto references = static_cast<int64_t>(group.references);
        addBytes(
            group.membersRemoved >= references ? m_total.freesBytes : m_total.heldElsewhereBytes,
            group.bytes);
        for (int64_t index : group.holdingPaths) {
            auto removed = group.removedByPath.find(index);
            const int64_t count = removed == group.removedByPath.end() ? 0 : removed->second;
            LiveRemovalTotals& path = m_paths[static_cast<size_t>(index)];
            addBytes(count >= references ? path.freesBytes : path.heldElsewhereBytes, group.bytes);
        }
    }
    m_groups.clear();
    m_finished = true;
    return {m_paths, m_total};
}

}  // namespace diskcore
