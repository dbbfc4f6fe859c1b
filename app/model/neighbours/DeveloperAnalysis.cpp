// SPDX-License-Identifier: MIT
#include "model/neighbours/DeveloperAnalysis.h"

#include <algorithm>

#include "diskcore/foundation/Saturating.h"

namespace zizarer {
namespace {

// Turns a scan into storage groups and those into a sorted report. `analyze` walks the nodes once
// in id order, hands each classified root down to its descendants and adds file sizes to it;
// `build` makes findings from those totals and gathers the node_modules ones into projects by
// parent folder. Both run the check through `poll`, at index 0 and every 256th after, and end when
// it throws.
void poll(const CancellationCheck& check, size_t index) {
    if (check && index % 256 == 0) {
        check();
    }
}

// Names too common to decide alone also need the right parent: `sessions` counts only directly
// inside `.codex`.
std::optional<DeveloperCategory> rootCategory(const diskcore::ScanResult& scan, const diskcore::DiskNode& node) {
    if (!node.isDirectory) {
        return std::nullopt;
    }
    std::string_view name = node.name;
    std::string_view parent = node.hasParent() ? scan.nodes[static_cast<size_t>(node.parentId)].name : "";
    if (name == "node_modules") {
        return DeveloperCategory::nodeModules;
    }
    if (name == ".venv" || name == "venv") {
        return DeveloperCategory::pythonEnvironments;
    }
    if (name == "projects" && parent == ".claude") {
        return DeveloperCategory::claudeSessions;
    }
    if (name == "sessions" && parent == ".codex") {
        return DeveloperCategory::codexSessions;
    }
    if (name == ".npm" || (name == "pip" && parent == ".cache")) {
        return DeveloperCategory::packageCaches;
    }
    return std::nullopt;
}

}  // namespace

std::vector<DeveloperGroup> DeveloperInsights::analyze(const diskcore::ScanResult& scan, diskcore::Date,
                                                       const CancellationCheck& check) {
    // One slot per category, so a category's value is its index here; a new enum value needs a
    // larger size.
    std::vector<DeveloperGroup> groups(15);
    for (size_t i = 0; i < groups.size(); ++i) {
        groups[i].category = static_cast<DeveloperCategory>(i);
    }
    // rootOf[id]: the classified root at or above node id, or -1.
    std::vector<int64_t> rootOf(scan.nodes.size(), -1);
    std::vector<int8_t> categoryOf(scan.nodes.size(), -1);
    for (size_t id = 0; id < scan.nodes.size(); ++id) {
        poll(check, id);
        const auto& node = scan.nodes[id];
        // Relies on a parent having a smaller id, so that its entry is already filled. Inheritance
        // wins over classification: a node_modules 9 inside node_modules 4 gets root 4 and no
        // entry of its own, so its bytes count once.
        if (node.hasParent() && node.parentId < static_cast<int64_t>(id) && rootOf[node.parentId] >= 0) {
            rootOf[id] = rootOf[node.parentId];
            categoryOf[id] = categoryOf[node.parentId];
        } else if (auto category = rootCategory(scan, node)) {
            rootOf[id] = static_cast<int64_t>(id);
            categoryOf[id] = static_cast<int8_t>(*category);
            auto& group = groups[static_cast<size_t>(*category)];
            group.rootIDs.push_back(static_cast<int64_t>(id));
            // The zero entry keeps a root without files in the report, as `build` skips roots that
            // have no size.
            group.rootAllocatedBytes[static_cast<int64_t>(id)] = 0;
        }
        // Only files add bytes; directories and symlinks merely pass the root on.
        if (rootOf[id] >= 0 && !node.isDirectory && !node.isSymlink) {
            auto& group = groups[static_cast<size_t>(categoryOf[id])];
            diskcore::saturatingAddInPlace(group.allocatedBytes, node.allocatedBytes);
            diskcore::saturatingAddInPlace(group.logicalBytes, node.logicalBytes);
            group.fileCount += 1;
            diskcore::saturatingAddInPlace(group.rootAllocatedBytes[rootOf[id]], node.allocatedBytes);
        }
    }
    for (auto& group : groups) {
        // Each root got its size entry above, so the lookups insert nothing. Sizes 10, 30, 10 for
        // ids 4, 9, 2 give the order 9, 2, 4.
        std::stable_sort(group.rootIDs.begin(), group.rootIDs.end(), [&](int64_t a, int64_t b) {
            int64_t sa = group.rootAllocatedBytes[a];
            int64_t sb = group.rootAllocatedBytes[b];
            return sa != sb ? sa > sb : a < b;
        });
    }
    return groups;
}

DeveloperReport DeveloperReport::build(const diskcore::ScanResult& scan, const std::vector<DeveloperGroup>& groups,
                                       const CancellationCheck& check) {
    DeveloperReport report;
    std::unordered_map<int64_t, bool> seen;
    size_t counter = 0;
    for (const auto& group : groups) {
        for (int64_t root : group.rootIDs) {
            poll(check, counter++);
            // The range test guards the later indexing. A root listed twice keeps the first group
            // that names it.
            if (root < 0 || root >= static_cast<int64_t>(scan.nodes.size()) || seen[root]) {
                continue;
            }
            seen[root] = true;
            auto bytes = group.rootAllocatedBytes.find(root);
            if (bytes == group.rootAllocatedBytes.end()) {
                continue;
            }
            DeveloperFinding finding;
            finding.id = root;
            finding.category = group.category;
            finding.allocatedBytes = bytes->second;
            // Only node_modules findings get a project, the folder directly above them.
            if (auto parent = scan.nodes[static_cast<size_t>(root)].parent();
                parent && group.category == DeveloperCategory::nodeModules) {
                finding.projectID = *parent;
            }
            report.findings.push_back(finding);
        }
    }
    std::stable_sort(report.findings.begin(), report.findings.end(), [](const auto& a, const auto& b) {
        return a.allocatedBytes != b.allocatedBytes ? a.allocatedBytes > b.allocatedBytes : a.id < b.id;
    });
    std::unordered_map<int64_t, size_t> projectIndex;
    for (const auto& finding : report.findings) {
        if (!finding.projectID) {
            continue;
        }
        // The map stores the index the new project is about to take, which stays valid as the
        // vector grows. Projects keep the order of their largest finding: with 50 for A, then 40
        // and 30 for B, A stays first although B totals 70.
        auto [it, inserted] = projectIndex.emplace(*finding.projectID, report.projects.size());
        if (inserted) {
            DeveloperProject project;
            project.id = *finding.projectID;
            project.name = std::string(scan.nodes[static_cast<size_t>(project.id)].name);
            report.projects.push_back(project);
        }
        auto& project = report.projects[it->second];
        diskcore::saturatingAddInPlace(project.allocatedBytes, finding.allocatedBytes);
        project.findingIDs.push_back(finding.id);
    }
    return report;
}

}  // namespace zizarer
