// SPDX-License-Identifier: MIT
// Nodes, shared storage charged once, directory sums, and the renumbering
// after a parallel walk.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "Scanner.h"
#include "diskcore/foundation/Saturating.h"

namespace diskcore::detail {

int64_t Scanner::appendNode(std::optional<int64_t> parent, const EntryMetadata& m, std::optional<int64_t> liveOwner) {
    const bool isFile = !m.isDirectory && !m.isSymlink;
    std::optional<AllocationIdentity> identity;
    if (m.fullCloneID != 0) {
        identity = AllocationIdentity{true, m.device, m.fullCloneID, m.logicalBytes, m.allocatedBytes};
    } else if (m.linkCount != 1) {
        identity = AllocationIdentity{false, m.device, m.inode, 0, 0};
    }

    int64_t charged = 0;
    if (isFile && m.inode != 0) {
        if (identity) {
            charged = m_allocatedIdentities.insert(*identity).second ? m.allocatedBytes : 0;
        } else {
            charged = m.allocatedBytes;
        }
    }

    const int64_t id = static_cast<int64_t>(m_result.nodes.size());
    if (isFile && m.allocatedBytes > 0) {
        std::optional<int64_t> privateBytes;
        if (m.privateBytes) {
            privateBytes = std::min(*m.privateBytes, m.allocatedBytes);
        }
        bool ownsAll = m.privateBytes && *m.privateBytes == m.allocatedBytes && !m.sharesStorage && m.linkCount == 1;
        if (!ownsAll) {
            m_details.push_back(FileAllocationDetail{id, m.allocatedBytes, privateBytes,
                                                     m.linkCount != 1 || m.sharesStorage, m.linkCount});
        }
    }
    if (m_backend == ScanBackend::Parallel) {
        if (isFile && identity && m.inode != 0) {
            m_sharedAllocations.push_back(SharedAllocation{id, m.allocatedBytes, *identity});
        }
        m_walkedFolders.add(id, m.isDirectory && !m.isSymlink);
    }

    DiskNode node;
    node.id = id;
    node.parentId = parent.value_or(DiskNode::kNoParent);
    node.isDirectory = m.isDirectory;
    node.isSymlink = m.isSymlink;
    node.name = m_result.names->intern(m.name);
    node.modified = m.modified;
    node.device = m.device;
    node.inode = m.inode;
    node.logicalBytes = isFile ? m.logicalBytes : 0;
    node.allocatedBytes = charged;
    m_result.nodes.push_back(node);
    if (parent) {
        DiskNode& owner = m_result.nodes[static_cast<size_t>(*parent)];
        if (owner.childCount == 0) {
            owner.childStart = id;
        }
        ++owner.childCount;
    }

    if (m_progress && isFile) {
        int64_t location = liveOwner.value_or(id);
        ++m_liveFiles;
        saturatingAddInPlace(m_liveAllocated, charged);
        saturatingAddInPlace(m_liveLogical, m.logicalBytes);
        if (!m_livePendingOwner || *m_livePendingOwner != location) {
            flushLiveLocation();
            m_livePendingOwner = location;
        }
        saturatingAddInPlace(m_livePendingBytes, charged);
    }
    return id;
}

void Scanner::aggregateDirectories() {
    NodeArray& nodes = m_result.nodes;
    for (size_t k = nodes.size(); k-- > 0;) {
        if (k % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        DiskNode& node = nodes[k];
        if (!node.isDirectory) {
            continue;
        }
        int64_t logical = 0;
        int64_t allocated = 0;
        bool incomplete = false;
        ChildIds children = m_result.children(node);
        for (size_t c = 0; c < children.size(); ++c) {
            if (c % 256 == 0 && c > 0) {
                m_cancellation.throwIfCancelled();
            }
            const DiskNode& child = nodes[static_cast<size_t>(children[c])];
            saturatingAddInPlace(logical, child.logicalBytes);
            saturatingAddInPlace(allocated, child.allocatedBytes);
            incomplete = incomplete || child.isScanIncomplete == OptionalFlag::True;
        }
        if (incomplete) {
            node.isScanIncomplete = OptionalFlag::True;
        }
        node.logicalBytes = logical;
        node.allocatedBytes = allocated;
    }
}

template <typename Id>
void Scanner::canonicalizeParallelNodes() {
    NodeArray& nodes = m_result.nodes;
    const size_t count = nodes.size();
    if (count == 0) {
        return;
    }
    // New ids in the order of the sequential walk: a directory's children
    // get consecutive ids when it is visited, directories depth-first in
    // name order. The folders and their runs of children come from the
    // walk's own compact record, not from the nodes.
    std::vector<Id> newID(count, 0);
    Id next = 1;
    std::vector<Id> stack{0};
    std::vector<Id> directories;
    while (!stack.empty()) {
        m_cancellation.throwIfCancelled();
        Id old = stack.back();
        stack.pop_back();
        const WalkedFolders::Run run =
            m_walkedFolders.keepsRuns()
                ? m_walkedFolders.run(old)
                : WalkedFolders::Run{nodes[old].childStart, nodes[old].childCount};
        const auto first = static_cast<size_t>(run.first);
        const size_t end = first + run.count;
        for (size_t child = first; child < end; ++child) {
            newID[child] = next++;
        }
        directories.clear();
        m_walkedFolders.forEachWalked(
            first, end, [&](size_t child) { directories.push_back(static_cast<Id>(child)); });
        for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
            stack.push_back(*it);
        }
    }
    m_walkedFolders.clear();

    // Rewrite links while the map is intact, then move the nodes.
    for (size_t k = 0; k < count; ++k) {
        if (k % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        DiskNode& node = nodes[k];
        node.id = static_cast<int64_t>(newID[k]);
        if (node.hasParent()) {
            node.parentId = static_cast<int64_t>(newID[static_cast<size_t>(node.parentId)]);
        }
        if (node.childCount > 0) {
            // Children keep being one consecutive run under their new ids.
            node.childStart = static_cast<int64_t>(newID[static_cast<size_t>(node.childStart)]);
        }
    }
    for (auto& shared : m_sharedAllocations) {
        shared.nodeID = static_cast<int64_t>(newID[static_cast<size_t>(shared.nodeID)]);
    }
    for (auto& detail : m_details) {
        detail.nodeID = static_cast<int64_t>(newID[static_cast<size_t>(detail.nodeID)]);
    }
    // Gather in the new order: position d takes the node whose new id is d,
    // and the node it displaces moves into the freed place. The map now says
    // where each new id's node is, so each step reads it in order and the
    // steps do not wait on one another (following the permutation's cycles
    // is one long chain of dependent cache misses). Every node's id already
    // holds its new id.
    std::vector<Id>& positionOf = newID;
    for (size_t k = 0; k < count; ++k) {
        positionOf[static_cast<size_t>(nodes[k].id)] = static_cast<Id>(k);
    }
    constexpr size_t kLookAhead = 8;
    for (size_t d = 0; d < count; ++d) {
        if (d % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        if (d + kLookAhead < count) {
            // A later swap may still move that node; this is only a hint.
            const DiskNode* coming = &nodes[positionOf[d + kLookAhead]];
            __builtin_prefetch(coming, 1);
            __builtin_prefetch(reinterpret_cast<const char*>(coming) + 64, 1);
        }
        size_t source = positionOf[d];
        if (source != d) {
            std::swap(nodes[d], nodes[source]);
            positionOf[static_cast<size_t>(nodes[source].id)] = static_cast<Id>(source);
        }
    }
    // Shared storage is charged again, now in the sequential walk's order.
    m_allocatedIdentities.clear();
    std::stable_sort(m_sharedAllocations.begin(), m_sharedAllocations.end(),
                     [](const SharedAllocation& a, const SharedAllocation& b) { return a.nodeID < b.nodeID; });
    for (const auto& shared : m_sharedAllocations) {
        bool fresh = m_allocatedIdentities.insert(shared.identity).second;
        nodes[static_cast<size_t>(shared.nodeID)].allocatedBytes = fresh ? shared.allocatedBytes : 0;
    }
    m_sharedAllocations.clear();
    m_sharedAllocations.shrink_to_fit();
    std::stable_sort(m_details.begin(), m_details.end(),
                     [](const FileAllocationDetail& a, const FileAllocationDetail& b) { return a.nodeID < b.nodeID; });
}

template void Scanner::canonicalizeParallelNodes<uint32_t>();
template void Scanner::canonicalizeParallelNodes<uint64_t>();

}  // namespace diskcore::detail
