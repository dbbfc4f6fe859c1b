// SPDX-License-Identifier: MIT
#include "diskcore/developer/DeveloperInsights.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "developer/DeveloperRules.h"
#include "diskcore/developer/ToolStorage.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/Paths.h"

namespace diskcore {

using namespace developer;
using vocab::has;
using vocab::id;

namespace {

// Sorts the files of a scan into developer categories and adds up their sizes under the root each
// belongs to. A first pass notes marker files per folder. A second pass goes through the nodes in
// index order, and each folder stores a context that its children inherit, so a parent has to come
// before its children. groups() then turns the gathered slots and totals into the result. The
// cancellation check is polled in both passes.
constexpr uint8_t cat(DeveloperCategory category) {
    return static_cast<uint8_t>(category);
}

// Marker files found in the first pass, per folder.
enum FolderMarker : uint8_t {
    kHoldsComposer = 1u << 0,
    kHoldsGemfile = 1u << 1,
    kHoldsPodfile = 1u << 2,
    kHoldsDotnetProject = 1u << 3,
};

// One root of one category: where its files' bytes are gathered.
struct RootSlot {
    // Index of the root's node in the scan, not its position in m_roots.
    int64_t nodeID = 0;
    int64_t allocatedBytes = 0;
    int64_t files = 0;
    uint8_t category = 0;
};

struct CategoryTotals {
    int64_t allocatedBytes = 0;
    int64_t logicalBytes = 0;
    int64_t fileCount = 0;
};

class Classifier {
public:
    // With `names` null, the first pass lower-cases the names itself.
    Classifier(const ScanResult& scan, const ScanNameIndex* names, Date now,
               const CancellationCheck& check)
        : m_scan(scan),
          m_names(names, scan.nodes.size()),
          m_check(check),
          m_clock(now),
          m_count(scan.nodes.size()) {}

    std::vector<DeveloperGroup> run() {
        // Context positions are stored as int32_t, and there can be as many contexts as nodes, so
        // a larger scan is refused before any work.
        if (m_count > static_cast<size_t>(std::numeric_limits<int32_t>::max())) {
            throw EngineError("DeveloperInsights", 1,
                              "The scan has too many items to classify developer storage.");
        }
        // Needs to finish before the second pass, because a marker may come after the folder it
        // explains: "vendor" can be node 5 and "composer.json" node 9. It also prepares the names
        // that visit() reads.
        findFolderMarkers();
        const std::optional<std::string> cacheHome = relocatedCacheHome();
        // The starting context for nodes without an earlier parent, so a scan that begins inside a
        // known folder still gets that folder's category.
        m_rootContext = contextForRootPath(m_scan.rootPath, cacheHome);
        m_cacheHome = cacheHome ? locate(*cacheHome) : -1;
        m_cacheFolder = cacheFolderName();
        m_contextOf.assign(m_count, -1);
        for (size_t p = 0; p < m_count; ++p) {
            // Polls at 0, 256, 512 and so on, which keeps the cost per node low.
            if ((p & 255) == 0) {
                poll(m_check);
            }
            visit(p);
        }
        return groups();
    }

private:
    // True only if the parent has already been visited, which is when its context can exist.
    bool hasParentBefore(const DiskNode& node, size_t p) const {
        return node.parentId >= 0 && static_cast<size_t>(node.parentId) < p;
    }

    void findFolderMarkers() {
        m_markers.assign(m_count, 0);
        size_t folders = 0;
        for (size_t p = 0; p < m_count; ++p) {
            if ((p & 255) == 0) {
                poll(m_check);
            }
            const DiskNode& node = m_scan.nodes[p];
            const NameInfo& info = m_names.visit(p, node.name);
            folders += node.isDirectory ? 1 : 0;
            // Only plain entries count as markers: a folder or link named like one is passed over.
            // The range check protects the index into m_markers.
            if (node.isDirectory || node.isSymlink || node.parentId < 0 ||
                static_cast<size_t>(node.parentId) >= m_count) {
                continue;
            }
            uint8_t& parent = m_markers[static_cast<size_t>(node.parentId)];
            if (info.name == id("composer.json")) {
                parent |= kHoldsComposer;
            } else if (info.name == id("gemfile")) {
                parent |= kHoldsGemfile;
            } else if (info.name == id("podfile")) {
                parent |= kHoldsPodfile;
            }
            // Tested apart from the names above, because a project file is known by its extension
            // and not by a fixed name.
            if (has(info.pathExtension(), vocab::kDotnetExtension)) {
                parent |= kHoldsDotnetProject;
            }
        }
        // The second pass stores one context per folder, so this count is exactly what it needs.
        m_contexts.reserve(folders);
    }

    // Folder evidence: the category that a marker file beside the folder
    // gives it, or kNoCategory.
    uint8_t folderEvidence(const DiskNode& node, const NameInfo& info) const {
        if (!node.isDirectory || node.parentId < 0 ||
            static_cast<size_t>(node.parentId) >= m_count) {
            return kNoCategory;
        }
        const size_t parent = static_cast<size_t>(node.parentId);
        const uint8_t markers = m_markers[parent];
        if ((info.name == id("vendor") && (markers & kHoldsComposer)) ||
            (info.name == id("pods") && (markers & kHoldsPodfile))) {
            return cat(DeveloperCategory::installedModules);
        }
        // The marker is two levels up here: for "app/vendor/bundle" the Gemfile lies in "app". So
        // the parent must be named "vendor" and the markers are read from the folder above it.
        if (info.name == id("bundle")) {
            const DiskNode& vendor = m_scan.nodes[parent];
            if (vendor.name == "vendor" && vendor.parentId >= 0 &&
                static_cast<size_t>(vendor.parentId) < m_count &&
                (m_markers[static_cast<size_t>(vendor.parentId)] & kHoldsGemfile)) {
                return cat(DeveloperCategory::installedModules);
            }
        }
        if ((info.name == id("bin") || info.name == id("obj")) && (markers & kHoldsDotnetProject)) {
            return cat(DeveloperCategory::buildOutputs);
        }
        return kNoCategory;
    }

    // A recognised tool data root. The name test is exact for the profiles:
    // a whole-folder root's last component, or a data entry directly inside
    // an entry folder; only then is the path built and checked.
    bool isToolRoot(size_t p, const NameInfo& info, const NodeContext& inherited) {
        const bool candidate =
            has(info.name, vocab::kToolRootName) ||
            (has(info.name, vocab::kToolEntryName) && has(inherited.parentName, vocab::kToolEntryParent));
        return candidate && ToolStorage::recognizedRoot(
                                guardedNodePath(m_scan, static_cast<int64_t>(p))) != nullptr;
    }

    // The node at `path` inside the scan, or -1.
    int64_t locate(const std::string& path) const {
        const std::string root = paths::standardized(m_scan.rootPath);
        // A path outside the scan has no node. A path equal to the root passes and returns node 0,
        // since no pieces are left to follow.
        if (m_count == 0 || !paths::isSameOrDescendant(path, root)) {
            return -1;
        }
        int64_t current = 0;
        // With the root "/home/u" and the path "/home/u/.cache/x", the part left to split is
        // "/.cache/x", and each piece must match a child folder by its exact name.
        for (std::string_view piece : vocab::splitPath(std::string_view(path).substr(root.size()))) {
            int64_t next = -1;
            for (int64_t child : m_scan.children(current)) {
                // Accepting only children with a higher index keeps the descent moving forward,
                // and the range check protects the lookups after it.
                if (child > current && static_cast<size_t>(child) < m_count &&
                    m_scan.nodes[static_cast<size_t>(child)].isDirectory &&
                    m_scan.nodes[static_cast<size_t>(child)].name == piece) {
                    next = child;
                    break;
                }
            }
            if (next < 0) {
                return -1;
            }
            current = next;
        }
        return current;
    }

    // Returns the position in m_roots. The slot may never receive a file, in which case groups()
    // leaves it out.
    int64_t newRoot(uint8_t category, size_t p) {
        m_roots.push_back(RootSlot{static_cast<int64_t>(p), 0, 0, category});
        return static_cast<int64_t>(m_roots.size() - 1);
    }

    // Falls back to the root context when the parent is missing, comes later or is not a folder
    // with a stored context.
    const NodeContext& inheritedContext(const DiskNode& node, size_t p) const {
        if (hasParentBefore(node, p)) {
            int32_t slot = m_contextOf[static_cast<size_t>(node.parentId)];
            if (slot >= 0) {
                return m_contexts[static_cast<size_t>(slot)];
            }
        }
        return m_rootContext;
    }

    // Decides whether this node starts a root. An inherited owner wins over any test further down,
    // so a recognised folder inside an owned one doesn't start a root of its own.
    void takeOwnership(size_t p, const DiskNode& node, const NameInfo& info,
                       const NodeContext& inherited, NodeContext& child) {
        if (inherited.hasOwner()) {
            // The owner was known from the path above the scan, but has no node in it. The first
            // node to inherit it becomes the root.
            if (inherited.ownerRoot == kNoRoot) {
                child.ownerRoot = newRoot(inherited.owner, p);
            }
            return;
        }
        // The tool root test comes first, then the marker files, and the general rules for folders
        // only if both found nothing.
        uint8_t owner = isToolRoot(p, info, inherited) ? cat(DeveloperCategory::toolData)
                                                       : folderEvidence(node, info);
        if (owner == kNoCategory && node.isDirectory) {
            owner = subtreeCategory(info, inherited);
        }
        if (owner != kNoCategory) {
            child.owner = owner;
            child.ownerRoot = newRoot(owner, p);
        } else if (!inherited.has(NodeContext::kTemporaryFallback)) {
            // A temporary folder is only a fallback and sets no owner, so a more specific category
            // can still claim what lies deeper.
            if (has(info.name, vocab::kTemporaryName)) {
                child.set(NodeContext::kTemporaryFallback);
                child.temporaryRoot = newRoot(cat(DeveloperCategory::temporary), p);
            }
        } else if (inherited.temporaryRoot == kNoRoot) {
            child.temporaryRoot = newRoot(cat(DeveloperCategory::temporary), p);
        }
    }

    // Works out the node's context from its parent's, then either stores it for a folder or counts
    // a file once at most. The order of the tests is the order of precedence: owner, session
    // files, rules for single files, and last the temporary fallback.
    void visit(size_t p) {
        const DiskNode& node = m_scan.nodes[p];
        // The relocated cache folder is judged by the name from cacheFolderName() in place of its
        // own, so the name rules apply to it wherever it lies.
        const NameInfo& info =
            static_cast<int64_t>(p) == m_cacheHome ? m_cacheFolder : m_names.data()[p];
        const NodeContext& inherited = inheritedContext(node, p);
        NodeContext child = inherited;
        takeOwnership(p, node, info, inherited, child);
        // Runs after the ownership step, which looks at the parent's context, and before the file
        // tests below, which look at this node's.
        updateScope(info, child);
        // A folder only passes its context on. Its own sizes are not added, as the files inside
        // are counted one by one.
        if (node.isDirectory) {
            m_contextOf[p] = static_cast<int32_t>(m_contexts.size());
            m_contexts.push_back(child);
            return;
        }
        if (node.isSymlink) {
            return;
        }
        if (child.hasOwner()) {
            count(child.ownerRoot, node);
            return;
        }
        if (info.has(NameInfo::kEndsWithJsonl) && child.has(NodeContext::kClaudeSessionScope)) {
            // Each session file becomes a root of its own, so it is listed singly and not under
            // its folder.
            count(newRoot(cat(DeveloperCategory::claudeSessions), p), node);
            return;
        }
        if (info.has(NameInfo::kEndsWithJsonl) && child.has(NodeContext::kCodexSessionScope)) {
            count(newRoot(cat(DeveloperCategory::codexSessions), p), node);
            return;
        }
        uint8_t perFile = fileCategory(info, node.logicalBytes, node.modified, child, m_clock);
        if (perFile != kNoCategory) {
            count(newRoot(perFile, p), node);
            return;
        }
        // A file in a temporary folder gets here only if no rule above took it, so an installer
        // claimed by fileCategory() is not counted as temporary as well.
        if (child.has(NodeContext::kTemporaryFallback) && child.temporaryRoot != kNoRoot) {
            count(child.temporaryRoot, node);
        }
    }

    // Adds to the root and to its category together, so the two stay in step. The byte sums
    // saturate, so huge sizes can't overflow.
    void count(int64_t slot, const DiskNode& node) {
        RootSlot& root = m_roots[static_cast<size_t>(slot)];
        CategoryTotals& totals = m_totals[root.category];
        root.allocatedBytes = saturatingSum(root.allocatedBytes, node.allocatedBytes);
        root.files += 1;
        totals.allocatedBytes = saturatingSum(totals.allocatedBytes, node.allocatedBytes);
        totals.logicalBytes = saturatingSum(totals.logicalBytes, node.logicalBytes);
        totals.fileCount += 1;
    }

    // Returns a group for each category in the list, even one with no files. The pointers into
    // m_roots stay valid because nothing is added to it here.
    std::vector<DeveloperGroup> groups() const {
        std::array<std::vector<const RootSlot*>, kDeveloperCategoryCount> rootsOf;
        for (const RootSlot& root : m_roots) {
            if (root.files > 0) {
                rootsOf[root.category].push_back(&root);
            }
        }
        std::vector<DeveloperGroup> out;
        out.reserve(kDeveloperCategoryCount);
        for (DeveloperCategory category : allDeveloperCategories) {
            auto& roots = rootsOf[indexOf(category)];
            // Largest first, with the lower node index first among equals, so the result doesn't
            // depend on how the sort treats ties. Sizes 500 for node 9, 500 for node 4 and 800 for
            // node 20 give 20, 4, 9.
            std::sort(roots.begin(), roots.end(), [](const RootSlot* a, const RootSlot* b) {
                if (a->allocatedBytes != b->allocatedBytes) {
                    return a->allocatedBytes > b->allocatedBytes;
                }
                return a->nodeID < b->nodeID;
            });
            DeveloperGroup group;
            group.category = category;
            const CategoryTotals& totals = m_totals[indexOf(category)];
            group.allocatedBytes = totals.allocatedBytes;
            group.logicalBytes = totals.logicalBytes;
            group.fileCount = totals.fileCount;
            group.rootIDs.reserve(roots.size());
            group.rootAllocatedBytes.reserve(roots.size());
            for (const RootSlot* root : roots) {
                group.rootIDs.push_back(root->nodeID);
                group.rootAllocatedBytes.emplace(root->nodeID, root->allocatedBytes);
            }
            out.push_back(std::move(group));
        }
        return out;
    }

    const ScanResult& m_scan;
    PassNames m_names;
    const CancellationCheck& m_check;
    OldDownloadClock m_clock;
    const size_t m_count;
    NodeContext m_rootContext;
    int64_t m_cacheHome = -1;  // the relocated $XDG_CACHE_HOME folder's node
    NameInfo m_cacheFolder;
    std::vector<uint8_t> m_markers;
    // Position of each node's context in m_contexts, or -1 for files and for nodes not yet
    // visited.
    std::vector<int32_t> m_contextOf;
    std::vector<NodeContext> m_contexts;
    std::vector<RootSlot> m_roots;
    std::array<CategoryTotals, kDeveloperCategoryCount> m_totals{};
};

}  // namespace

std::vector<DeveloperGroup> DeveloperInsights::analyze(const ScanResult& scan,
                                                       const ScanNameIndex& names, Date now,
                                                       const CancellationCheck& check) {
    // The classifier keeps references to the scan and the check, so it is made and run within one
    // expression while both are still alive.
    return Classifier(scan, &names, now, check).run();
}

std::vector<DeveloperGroup> DeveloperInsights::analyze(const ScanResult& scan, Date now,
                                                       const CancellationCheck& check) {
    return Classifier(scan, nullptr, now, check).run();
}

std::vector<DeveloperGroup> DeveloperInsights::analyze(const ScanResult& scan) {
    return analyze(scan, Date::now(), {});
}

}  // namespace diskcore
