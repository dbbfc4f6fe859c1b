// SPDX-License-Identifier: MIT
#include "diskcore/duplicates/DuplicateRetention.h"

#include <algorithm>
#include <set>
#include <string>
#include <utility>

namespace diskcore::DuplicateRetention {
namespace {

// Picks the copies to remove from each duplicate group so that one stays: removals() skips a group
// whose ids fits() rejects against the scan, sorts the others by date and path, and returns every
// id but the first.
bool fits(const DuplicateGroup& group, const ScanResult& scan) {
    const auto& ids = group.nodeIDs();
    // With a repeated id such as {7, 7}, node 7 would be both the copy kept and the one removed.
    if (ids.size() < 2 || std::set<int64_t>(ids.begin(), ids.end()).size() != ids.size()) {
        return false;
    }
    for (int64_t id : ids) {
        if (id < 0 || static_cast<size_t>(id) >= scan.nodes.size()) {
            return false;
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        if (node.isDirectory || node.isSymlink || !node.hasParent()) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::vector<int64_t> removals(const std::vector<DuplicateGroup>& groups, const ScanResult& scan, bool keepNewest) {
    std::vector<int64_t> result;
    for (const DuplicateGroup& group : groups) {
        if (!fits(group, scan)) {
            continue;
        }
        std::vector<std::pair<int64_t, std::string>> members;
        for (int64_t id : group.nodeIDs()) {
            members.emplace_back(id, scan.path(id));
        }
        // With dates 10, 30 and 20, keepNewest keeps 30 and lists 20, then 10; otherwise 10 stays.
        // Equal dates keep the lowest path in both modes.
        std::stable_sort(members.begin(), members.end(), [&](const auto& a, const auto& b) {
            const Date da = scan.nodes[static_cast<size_t>(a.first)].modified;
            const Date db = scan.nodes[static_cast<size_t>(b.first)].modified;
            if (da != db) {
                return keepNewest ? da > db : da < db;
            }
            return a.second < b.second;
        });
        for (size_t i = 1; i < members.size(); ++i) {
            result.push_back(members[i].first);
        }
    }
    return result;
}

}  // namespace diskcore::DuplicateRetention
