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
    if (m_backend == ScanBackend::Parallel && isFile && identity && m.inode != 0) {
        m_sharedAllocations.push_back(SharedAllocation{id, m.allocatedBytes, *identity});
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
    // name order.
    std::vector<Id> newID(count, 0);
    Id next = 1;
    std::vector<Id> stack{0};
    std::vector<Id> directories;
    while (!stack.empty()) {
        m_cancellation.throwIfCancelled();
        Id old = stack.back();
        stack.pop_back();
        const DiskNode& node = nodes[old];
        directories.clear();
        for (int64_t child : m_result.children(node)) {
            newID[static_cast<size_t>(child)] = next++;
            const DiskNode& c = nodes[static_cast<size_t>(child)];
            if (c.isDirectory && !c.isSymlink) {
                directories.push_back(static_cast<Id>(child));
            }
        }
        for (auto it = directories.rbegin(); it != directories.rend(); ++it) {
            stack.push_back(*it);
        }
    }

    // Rewrite links while the map is intact, then permute by cycles.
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
    // Following a cycle is a chain of dependent cache misses, one node
    // apart. The map is a twentieth of the nodes' size, so a cursor runs
    // ahead along the same cycle in it and fetches the nodes the swaps will
    // reach; walking the map itself stays a chain (on very large trees, the
    // larger part of this step).
    constexpr int kLookAhead = 16;
    for (size_t e = 0; e < count; ++e) {
        if (e % 256 == 0) {
            m_cancellation.throwIfCancelled();
        }
        size_t ahead = e;
        int lead = 0;
        bool closed = false;
        while (newID[e] != e) {
            // Entries past the swaps' position still hold the original map.
            while (!closed && lead < kLookAhead) {
                size_t following = newID[ahead];
                if (following == e) {
                    closed = true;
                    break;
                }
                ahead = following;
                __builtin_prefetch(&nodes[ahead], 1);
                __builtin_prefetch(reinterpret_cast<const char*>(&nodes[ahead]) + 64, 1);
                ++lead;
            }
            size_t target = newID[e];
            std::swap(nodes[e], nodes[target]);
            std::swap(newID[e], newID[target]);
            --lead;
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
