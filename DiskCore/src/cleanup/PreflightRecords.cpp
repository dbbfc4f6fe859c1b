// SPDX-License-Identifier: MIT
#include "PreflightRecords.h"

#include <algorithm>

#include "diskcore/cleanup/CleanupPreflightError.h"

namespace diskcore::preflight {

// Flattens a scanned subtree into a list of relative paths with their facts, and finds the first
// difference between two such lists. records checks every id before using it as an index, then
// sorts, which puts equal paths side by side where one pass finds them. compare relies on that
// result: it steps through both lists together, which works only if each is in the same order and
// holds a path once. Differences are reported by exception, so a normal return from compare means
// that nothing it checks has changed.
Records records(const ScanResult& scan, int64_t rootID, const CancellationToken& cancel) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    Records found;
    std::vector<std::pair<int64_t, std::string>> stack{{rootID, std::string()}};
    while (!stack.empty()) {
        // The entry is moved out before pop_back destroys it.
        auto [id, relative] = std::move(stack.back());
        stack.pop_back();
        cancel.throwIfCancelled();
        if (id < 0 || id >= count) {
            throw CleanupPreflightError::invalidNodeID(id);
        }
        const DiskNode& node = scan.nodes[static_cast<size_t>(id)];
        for (int64_t child : scan.children(node)) {
            if (child < 0 || child >= count) {
                throw CleanupPreflightError::invalidNodeID(child);
            }
            std::string_view name = scan.nodes[static_cast<size_t>(child)].name;
            // The root's own path is empty, so its child "a" becomes "a" without a leading slash,
            // and that folder's child "b" becomes "a/b".
            stack.emplace_back(
                child, relative.empty() ? std::string(name) : relative + "/" + std::string(name));
        }
        found.emplace_back(std::move(relative),
                           Record{node.isDirectory, node.isSymlink, node.logicalBytes,
                                  node.modified, node.device, node.inode});
    }
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    auto repeated =
        std::adjacent_find(found.begin(), found.end(),
                           [](const auto& a, const auto& b) { return a.first == b.first; });
    if (repeated != found.end()) {
        throw CleanupPreflightError::changedRecord(repeated->first);
    }
    return found;
}

void compare(const Records& before, const Records& after) {
    std::optional<std::string> firstMissing;
    std::optional<std::string> firstAdded;
    size_t i = 0;
    size_t j = 0;
    while (i < before.size() || j < after.size()) {
        // The smaller path is the one the other list lacks. With "a", "c" before and "b", "c"
        // after, "a" is missing, "b" is added and "c" matches.
        if (j == after.size() || (i < before.size() && before[i].first < after[j].first)) {
            if (!firstMissing) {
                firstMissing = before[i].first;
            }
            ++i;
        } else if (i == before.size() || after[j].first < before[i].first) {
            if (!firstAdded) {
                firstAdded = after[j].first;
            }
            ++j;
        } else {
            ++i;
            ++j;
        }
    }
    // Thrown only after both lists are read to the end, so that a missing path takes precedence
    // over an added one that sorts earlier.
    if (firstMissing) {
        throw CleanupPreflightError::missingRecord(*firstMissing);
    }
    if (firstAdded) {
        throw CleanupPreflightError::changedRecord(*firstAdded);
    }
    // Both lists now hold the same paths in the same order, so one index pairs their records.
    for (size_t k = 0; k < before.size(); ++k) {
        const Record& a = before[k].second;
        const Record& b = after[k].second;
        if (a.isDirectory != b.isDirectory || a.isSymlink != b.isSymlink ||
            a.modified != b.modified || a.device != b.device || a.inode != b.inode ||
            (!a.isDirectory && a.logicalBytes != b.logicalBytes)) {
            throw CleanupPreflightError::changedRecord(before[k].first);
        }
    }
}

}  // namespace diskcore::preflight
