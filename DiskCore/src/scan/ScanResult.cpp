// SPDX-License-Identifier: MIT
#include "diskcore/scan/ScanResult.h"

#include <algorithm>

#include "diskcore/foundation/Paths.h"

namespace diskcore {

std::string ScanResult::path(int64_t id) const {
    if (id <= 0 || static_cast<size_t>(id) >= nodes.size()) {
        return rootPath;
    }
    std::vector<std::string_view> names;
    int64_t current = id;
    // A tree read from elsewhere may link in a circle: never take more steps
    // than there are nodes.
    size_t steps = 0;
    while (current > 0 && static_cast<size_t>(current) < nodes.size() && steps++ < nodes.size()) {
        const DiskNode& node = nodes[static_cast<size_t>(current)];
        names.push_back(node.name);
        if (!node.hasParent()) {
            break;
        }
        current = node.parentId;
    }
    std::string out = rootPath;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        if (out.empty() || out.back() != '/') {
            out.push_back('/');
        }
        out.append(*it);
    }
    return out;
}

std::string ScanResult::url(int64_t id) const { return "file://" + paths::percentEncoded(path(id)); }

int64_t ScanResult::fileCount() const {
    int64_t count = 0;
    for (const DiskNode& node : nodes) {
        count += node.isDirectory ? 0 : 1;
    }
    return count;
}

DiskNodeRecord ScanResult::record(int64_t id) const {
    const DiskNode& n = nodes[static_cast<size_t>(id)];
    DiskNodeRecord r;
    r.id = n.id;
    r.parent = n.parent();
    r.isDirectory = n.isDirectory;
    r.isSymlink = n.isSymlink;
    r.isContentsUnreadable = toOptional(n.isContentsUnreadable);
    r.isScanIncomplete = toOptional(n.isScanIncomplete);
    r.name = std::string(n.name);
    r.logicalBytes = n.logicalBytes;
    r.allocatedBytes = n.allocatedBytes;
    r.modified = n.modified;
    r.device = n.device;
    r.inode = n.inode;
    r.children = children(n).toVector();
    return r;
}

void ScanResult::setChildren(int64_t id, const std::vector<int64_t>& ids) {
    DiskNode& node = nodes[static_cast<size_t>(id)];
    bool consecutive = true;
    for (size_t i = 1; i < ids.size(); ++i) {
        if (ids[i] != ids[0] + static_cast<int64_t>(i)) {
            consecutive = false;
            break;
        }
    }
    node.childCount = static_cast<uint32_t>(ids.size());
    if (consecutive) {
        node.childrenIndirect = false;
        node.childStart = ids.empty() ? 0 : ids[0];
    } else {
        node.childrenIndirect = true;
        node.childStart = static_cast<int64_t>(childList.size());
        childList.insert(childList.end(), ids.begin(), ids.end());
    }
}

int64_t ScanResult::append(const DiskNodeRecord& r) {
    DiskNode n;
    n.id = r.id;
    n.parentId = r.parent.value_or(DiskNode::kNoParent);
    n.isDirectory = r.isDirectory;
    n.isSymlink = r.isSymlink;
    n.isContentsUnreadable = toFlag(r.isContentsUnreadable);
    n.isScanIncomplete = toFlag(r.isScanIncomplete);
    n.name = names->intern(r.name);
    n.logicalBytes = r.logicalBytes;
    n.allocatedBytes = r.allocatedBytes;
    n.modified = r.modified;
    n.device = r.device;
    n.inode = r.inode;
    nodes.push_back(n);
    int64_t index = static_cast<int64_t>(nodes.size() - 1);
    setChildren(index, r.children);
    return index;
}

const std::vector<ScanIncompleteEvidence>& ScanResult::evidence() const {
    static const std::vector<ScanIncompleteEvidence> kEmpty;
    return incompleteEvidence ? *incompleteEvidence : kEmpty;
}

const std::vector<FileAllocationDetail>& ScanResult::allocationDetails() const {
    static const std::vector<FileAllocationDetail> kEmpty;
    return fileAllocationDetails ? *fileAllocationDetails : kEmpty;
}

bool ScanResult::isPartial() const {
    return skipped > 0 || !errors.empty() || (!nodes.empty() && nodes[0].scanIncomplete());
}

}  // namespace diskcore
