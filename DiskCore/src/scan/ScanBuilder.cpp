// SPDX-License-Identifier: MIT
#include "diskcore/scan/ScanBuilder.h"

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"

namespace diskcore {

// Builds a ScanResult from a root and nodes added one at a time. The id of an added node is its
// index in the node array, and a parent must be added before its children. finish links the
// children, adds the sizes up into the folders and hands the result over. It comes last and is
// called once, since the root is made only in the constructor.
ScanBuilder::ScanBuilder(std::string rootPath, Date started) {
    m_scan.rootPath = std::move(rootPath);
    m_scan.started = started;
    m_scan.incompleteEvidence = std::vector<ScanIncompleteEvidence>{};
    m_scan.incompleteEvidenceTruncated = false;
    m_scan.fileAllocationDetails = std::vector<FileAllocationDetail>{};
    DiskNode root;
    root.isDirectory = true;
    root.isContentsUnreadable = OptionalFlag::False;
    root.isScanIncomplete = OptionalFlag::False;
    root.name = m_scan.names->intern(paths::lastComponent(m_scan.rootPath));
    root.device = 1;
    root.inode = 1;
    m_scan.nodes.push_back(root);
}

int64_t ScanBuilder::add(int64_t parent, std::string_view name, bool isDirectory, bool isSymlink,
                         Date modified) {
    DiskNode node;
    node.id = static_cast<int64_t>(m_scan.nodes.size());
    node.parentId = parent;
    node.isDirectory = isDirectory;
    node.isSymlink = isSymlink;
    // Only real directories start with both flags set to False; files and symlinks leave them at
    // their defaults.
    if (isDirectory && !isSymlink) {
        node.isContentsUnreadable = OptionalFlag::False;
        node.isScanIncomplete = OptionalFlag::False;
    }
    node.name = m_scan.names->intern(name);
    node.modified = modified;
    node.device = 1;
    // The id plus one keeps inodes distinct within the tree: the root has 1, so the first added
    // node gets 2.
    node.inode = static_cast<uint64_t>(node.id) + 1;
    m_scan.nodes.push_back(node);
    return node.id;
}

int64_t ScanBuilder::addDirectory(int64_t parent, std::string_view name, Date modified) {
    return add(parent, name, true, false, modified);
}

int64_t ScanBuilder::addFile(int64_t parent, std::string_view name, int64_t logicalBytes,
                             int64_t allocatedBytes, Date modified) {
    int64_t id = add(parent, name, false, false, modified);
    DiskNode& n = node(id);
    n.logicalBytes = logicalBytes;
    n.allocatedBytes = allocatedBytes;
    return id;
}

int64_t ScanBuilder::addSymlink(int64_t parent, std::string_view name, Date modified) {
    return add(parent, name, false, true, modified);
}

ScanResult ScanBuilder::finish() {
    NodeArray& nodes = m_scan.nodes;
    std::vector<std::vector<int64_t>> lists;
    std::vector<int32_t> slot(nodes.size(), -1);
    for (size_t i = 1; i < nodes.size(); ++i) {
        DiskNode& parent = nodes[static_cast<size_t>(nodes[i].parentId)];
        auto id = static_cast<int64_t>(i);
        int32_t& list = slot[static_cast<size_t>(parent.id)];
        // While a parent's children have consecutive ids, a start and a count describe them
        // without a list. If the root has children 1 and 2 and node 3 belongs to 1, then root
        // child 4 breaks the run, as 1 + 2 is not 4.
        if (list < 0 && (parent.childCount == 0 || parent.childStart + parent.childCount == id)) {
            if (parent.childCount == 0) {
                parent.childStart = id;
            }
            ++parent.childCount;
            continue;
        }
        // The run so far is copied into the new list first, which keeps the children in order.
        // From then on this parent's children all go to the list.
        if (list < 0) {
            list = static_cast<int32_t>(lists.size());
            lists.emplace_back();
            for (uint32_t k = 0; k < parent.childCount; ++k) {
                lists.back().push_back(parent.childStart + k);
            }
        }
        lists[static_cast<size_t>(list)].push_back(id);
    }
    for (size_t i = 0; i < nodes.size(); ++i) {
        if (slot[i] >= 0) {
            m_scan.setChildren(static_cast<int64_t>(i), lists[static_cast<size_t>(slot[i])]);
        }
    }
    // Going backwards, a node comes before its parent, so a folder's total is complete when it is
    // added to the next one up. The sums saturate instead of overflowing.
    for (size_t i = nodes.size(); i-- > 1;) {
        DiskNode& parent = nodes[static_cast<size_t>(nodes[i].parentId)];
        saturatingAddInPlace(parent.logicalBytes, nodes[i].logicalBytes);
        saturatingAddInPlace(parent.allocatedBytes, nodes[i].allocatedBytes);
    }
    ScanResult out = std::move(m_scan);
    m_scan = ScanResult();
    return out;
}

}  // namespace diskcore
