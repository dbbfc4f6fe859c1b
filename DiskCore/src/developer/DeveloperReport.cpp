// SPDX-License-Identifier: MIT
#include "diskcore/developer/DeveloperReport.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <unordered_map>

#include "developer/DeveloperRules.h"
#include "developer/DeveloperToolNames.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Error.h"

namespace diskcore {

using namespace developer;
using vocab::has;
using vocab::id;

namespace {

// Turns a scan and its classified groups into a sorted report of findings and projects. The
// builder works in passes over arrays indexed by node id: it gives each usable root to one group,
// records owners and project markers for folders, makes one finding per root, and then hangs the
// sorted findings on their projects. Each pass reads what the earlier ones stored, so the calls in
// run must keep their order. Groups name the roots and their sizes; the scan's nodes supply names,
// parents and dates.
struct AttributedRoot {
    int64_t nodeID = 0;
    DeveloperCategory category = DeveloperCategory::claudeSessions;
    int64_t allocatedBytes = 0;
};

// Gathered in two stages: the byte totals while findings are made, the ids only after the findings
// are sorted.
struct ProjectAccumulator {
    int64_t allocatedBytes = 0;
    std::map<DeveloperCategory, int64_t> categoryBytes;
    std::vector<int64_t> findingIDs;  // filled in report order
};

// Larger findings first, equal sizes by smaller id. Sizes 50 (id 9), 80 (id 4) and 50 (id 2) come
// out as ids 4, 2, 9. A root yields one finding, so ids never tie and the order does not depend on
// that of the groups.
bool findingComesFirst(const DeveloperFinding& a, const DeveloperFinding& b) {
    if (a.allocatedBytes != b.allocatedBytes) {
        return a.allocatedBytes > b.allocatedBytes;
    }
    return a.id < b.id;
}

class ReportBuilder {
public:
    // Keeps references to its arguments, so they must outlive the builder. m_names takes the size
    // from the scan, not from m_count, because m_count is declared later and is not yet
    // initialised at that point.
    ReportBuilder(const ScanResult& scan, const ScanNameIndex* names,
                  const std::vector<DeveloperGroup>& groups, const CancellationCheck& check)
        : m_scan(scan),
          m_names(names, scan.nodes.size()),
          m_groups(groups),
          m_check(check),
          m_count(scan.nodes.size()) {}

    DeveloperReport run() {
        // Slots of m_attributed are stored as int32_t. There is at most one slot per node, so this
        // limit on the node count keeps those casts exact.
        if (m_count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw EngineError("DeveloperReport", 1,
                              "The scan has too many items to build the developer report.");
        }
        attributeRoots();
        findProjects();
        DeveloperReport report;
        makeFindings(report);
        // Has to come before makeProjects, which copies the ids in the order it finds them.
        std::stable_sort(report.findings.begin(), report.findings.end(), findingComesFirst);
        makeProjects(report);
        return report;
    }

private:
    bool inNodes(int64_t id) const { return id >= 0 && static_cast<size_t>(id) < m_count; }

    // Step 1: the first group that lists a root wins.
    void attributeRoots() {
        // -1 means the node is no root; any other value is a slot in m_attributed, not a node id.
        m_attributedIndex.assign(m_count, -1);
        for (const DeveloperGroup& group : m_groups) {
            for (int64_t root : group.rootIDs) {
                // A root listed by two groups is counted once, so its bytes are not reported
                // twice.
                if (!inNodes(root) || m_attributedIndex[static_cast<size_t>(root)] >= 0) {
                    continue;
                }
                auto bytes = group.rootAllocatedBytes.find(root);
                // A root without a recorded size is skipped without being claimed, so a later
                // group that does have its size can still take it.
                if (bytes == group.rootAllocatedBytes.end()) {
                    continue;
                }
                // The slot is read before the push, when the current size is the position the new
                // entry will get.
                m_attributedIndex[static_cast<size_t>(root)] =
                    static_cast<int32_t>(m_attributed.size());
                m_attributed.push_back({root, group.category, bytes->second});
            }
        }
    }

    // The owner is a slot in m_attributed, or -1 outside every root. Markers inside most roots are
    // ignored: one found under a node_modules root must not turn an installed package into a
    // project.
    bool markerCanDefineProject(const DiskNode& node, const NameInfo& info, int64_t owner) const {
        if (!has(info.name, vocab::kReportMarker) || node.isSymlink) {
            return false;
        }
        const bool isGit = info.name == id(".git");
        // Only .git may be a directory; any other marker has to be a non-directory.
        if (!isGit && node.isDirectory) {
            return false;
        }
        if (owner < 0) {
            return true;
        }
        // A .git folder that is itself a root owns its own node. Without the exception for
        // gitRepositories it could not mark the folder that contains it.
        const DeveloperCategory category = m_attributed[static_cast<size_t>(owner)].category;
        return category == DeveloperCategory::temporary ||
               (isGit && category == DeveloperCategory::gitRepositories);
    }

    // Step 2: owners per folder and the project candidates with their markers.
    void findProjects() {
        m_ownerOf.assign(m_count, -1);
        m_markers.assign(m_count, 0);
        for (size_t i = 0; i < m_count; ++i) {
            if ((i & 255) == 0) {
                poll(m_check);
            }
            const DiskNode& node = m_scan.nodes[i];
            // Visits every node in index order, before makeFindings reads names by id through
            // data().
            const NameInfo& info = m_names.visit(i, node.name);
            // A node's own root beats the inherited one. If folder 10 has slot 0, its child folder
            // 11 inherits 0, while a nested root folder 12 with slot 3 hands 3 to its own
            // children.
            int64_t owner = m_attributedIndex[i];
            // Only a parent with a smaller index has its owner settled by now; a later one would
            // still read as -1.
            const bool parentSeen =
                node.parentId >= 0 && static_cast<size_t>(node.parentId) < i;
            if (owner < 0 && parentSeen) {
                owner = m_ownerOf[static_cast<size_t>(node.parentId)];
            }
            if (owner >= 0 && node.isDirectory) {
                m_ownerOf[i] = owner;
            }
            // The marker is credited to the containing folder, and the bits are combined because
            // one folder may hold several markers.
            if (markerCanDefineProject(node, info, owner) && inNodes(node.parentId) &&
                m_scan.nodes[static_cast<size_t>(node.parentId)].isDirectory) {
                m_markers[static_cast<size_t>(node.parentId)] |= vocab::reportMarkerBit(info.name);
            }
        }
    }

    // The root's project folder and the names of the root and its ancestors.
    std::optional<int64_t> projectAndNames(const AttributedRoot& root, ToolEvidence& evidence,
                                           bool& inToolPath) const {
        // Git roots skip the marker search because their project is set directly from the parent
        // below.
        const bool needsCandidate = !hasNoProject(root.category) &&
                                    root.category != DeveloperCategory::gitRepositories;
        std::optional<int64_t> project;
        int64_t current = root.nodeID;
        while (true) {
            const NameInfo& info = m_names.data()[current];
            evidence.names.set(info.name);
            inToolPath = inToolPath || has(info.name, vocab::kToolPathName);
            const DiskNode& node = m_scan.nodes[static_cast<size_t>(current)];
            // Parent ids must strictly fall on the way up, so the climb ends even if the parent
            // links are malformed.
            if (!node.hasParent() || !inNodes(node.parentId) || node.parentId >= current) {
                break;
            }
            current = node.parentId;
            // The first marked ancestor is kept, so the nearest folder wins: with markers on
            // folders 3 and 8 above root 20, the project is 8. The climb still goes on, to collect
            // the remaining names.
            if (needsCandidate && !project && m_markers[static_cast<size_t>(current)] != 0) {
                project = current;
            }
        }
        // Id 0 stands for names that no rule tests, so its bit would be no evidence.
        evidence.names.reset(0);
        if (root.category == DeveloperCategory::gitRepositories) {
            const DiskNode& node = m_scan.nodes[static_cast<size_t>(root.nodeID)];
            if (node.hasParent() && inNodes(node.parentId)) {
                project = node.parentId;
            }
        }
        return project;
    }

    // Step 3: one finding per attributed root, gathered by project.
    void makeFindings(DeveloperReport& report) {
        // Folders above the scanned one are not nodes and the climb cannot meet them, so the root
        // path is tested once here.
        const bool rootPathInToolPath = rootPathHasToolName();
        report.findings.reserve(m_attributed.size());
        for (size_t visited = 0; visited < m_attributed.size(); ++visited) {
            if ((visited & 255) == 0) {
                poll(m_check);
            }
            const AttributedRoot& root = m_attributed[visited];
            const DiskNode& node = m_scan.nodes[static_cast<size_t>(root.nodeID)];
            ToolEvidence evidence;
            bool inToolPath = rootPathInToolPath;
            std::optional<int64_t> project = projectAndNames(root, evidence, inToolPath);
            if (project) {
                evidence.markers = m_markers[static_cast<size_t>(*project)];
            }
            evidence.rootExtension = m_names.data()[root.nodeID].pathExtension();

            DeveloperFinding finding;
            finding.id = root.nodeID;
            finding.category = root.category;
            finding.allocatedBytes = root.allocatedBytes;
            finding.projectID = project;
            finding.tool = toolName(root.category, evidence);
            finding.consequence = consequence(root.category);
            // The full path is built and looked up only when some name on it hints at a tool. A
            // match replaces both the tool and the consequence derived from the category.
            if (inToolPath) {
                if (const ToolStorageProfile* profile =
                        ToolStorage::containingData(guardedNodePath(m_scan, root.nodeID))) {
                    finding.tool = profile->tool;
                    finding.consequence = profile->consequence;
                }
            }
            finding.evidence.reserve(node.name.size() + 64);
            finding.evidence.append("Matched ").append(node.name).append(
                " using a metadata path rule; file contents were not read.");
            finding.confidence = confidence(root.category);
            finding.lastModified = node.modified;
            if (project) {
                // The entry is created with zero totals on first use. Both sums stop at the 64-bit
                // limits instead of wrapping.
                ProjectAccumulator& accumulator = m_projects[*project];
                accumulator.allocatedBytes =
                    saturatingSum(accumulator.allocatedBytes, finding.allocatedBytes);
                int64_t& perCategory = accumulator.categoryBytes[finding.category];
                perCategory = saturatingSum(perCategory, finding.allocatedBytes);
            }
            report.findings.push_back(std::move(finding));
        }
    }

    bool rootPathHasToolName() const {
        for (const std::string& piece : ToolStorage::components(m_scan.rootPath)) {
            if (has(vocab::lookup(piece), vocab::kToolPathName)) {
                return true;
            }
        }
        return false;
    }

    // Step 5: projects, each with its findings in report order.
    void makeProjects(DeveloperReport& report) {
        for (const DeveloperFinding& finding : report.findings) {
            if (finding.projectID) {
                m_projects[*finding.projectID].findingIDs.push_back(finding.id);
            }
        }
        // The map has no defined order, so the sort below fixes it. Moving the contents out
        // empties the accumulators, so a builder is good for one run.
        for (auto& [projectID, accumulator] : m_projects) {
            if (!inNodes(projectID)) {
                continue;
            }
            DeveloperProject project;
            project.id = projectID;
            project.name = std::string(m_scan.nodes[static_cast<size_t>(projectID)].name);
            project.allocatedBytes = accumulator.allocatedBytes;
            project.categoryBytes = std::move(accumulator.categoryBytes);
            project.findingIDs = std::move(accumulator.findingIDs);
            report.projects.push_back(std::move(project));
        }
        std::sort(report.projects.begin(), report.projects.end(),
                  [](const DeveloperProject& a, const DeveloperProject& b) {
                      if (a.allocatedBytes != b.allocatedBytes) {
                          return a.allocatedBytes > b.allocatedBytes;
                      }
                      return a.id < b.id;
                  });
    }

    const ScanResult& m_scan;
    PassNames m_names;
    const std::vector<DeveloperGroup>& m_groups;
    const CancellationCheck& m_check;
    const size_t m_count;
    std::vector<AttributedRoot> m_attributed;
    std::vector<int32_t> m_attributedIndex;
    // Filled for directories only: the slot of the nearest root at or above the folder, or -1.
    std::vector<int32_t> m_ownerOf;
    // Marker bits of the entries directly inside each folder; nonzero makes the folder a project
    // candidate.
    std::vector<uint16_t> m_markers;
    std::unordered_map<int64_t, ProjectAccumulator> m_projects;
};

}  // namespace

DeveloperReport DeveloperReport::build(const ScanResult& scan, const ScanNameIndex& names,
                                       const std::vector<DeveloperGroup>& groups,
                                       const CancellationCheck& check) {
    return ReportBuilder(scan, &names, groups, check).run();
}

DeveloperReport DeveloperReport::build(const ScanResult& scan,
                                       const std::vector<DeveloperGroup>& groups,
                                       const CancellationCheck& check) {
    return ReportBuilder(scan, nullptr, groups, check).run();
}

DeveloperReport DeveloperReport::build(const ScanResult& scan,
                                       const std::vector<DeveloperGroup>& groups) {
    return build(scan, groups, {});
}

}  // namespace diskcore
