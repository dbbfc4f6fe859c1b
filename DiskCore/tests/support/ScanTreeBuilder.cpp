// SPDX-License-Identifier: MIT
#include "support/ScanTreeBuilder.h"

#include <stdexcept>
#include <vector>

#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Saturating.h"

namespace diskcore::test {

// Grows a scan result one node at a time and keeps a map from relative path to node id beside it.
// The public dir, file and symlink calls go through add, which calls dir for the parent, so the
// two recurse up the path until the empty path answers the root's id 0. Folder sizes stay zero
// until build() links the children and sums them up.
ScanTreeBuilder::ScanTreeBuilder(std::string rootPath) : m_rootPath(std::move(rootPath)) {
    m_scan.rootPath = m_rootPath;
    DiskNodeRecord root;
    root.id = 0;
    root.isDirectory = true;
    root.name = std::string(paths::lastComponent(m_rootPath));
    m_scan.append(root);
    m_ids.emplace("", 0);
}

int64_t ScanTreeBuilder::add(std::string_view path, bool isDirectory, bool isSymlink, File file) {
    // A path added twice keeps its first node: the kind, sizes and date of the later call are
    // ignored.
    if (auto found = m_ids.find(path); found != m_ids.end()) {
        return found->second;
    }
    std::string_view parentPath;
    std::string_view name = path;
    if (size_t slash = path.rfind('/'); slash != std::string_view::npos) {
        parentPath = path.substr(0, slash);
        name = path.substr(slash + 1);
    }
    // Runs before the record takes its id, because it may append folders itself. Adding "a/b/c" to
    // an empty tree gives "a" id 1, "a/b" id 2 and "c" id 3.
    const int64_t parent = dir(parentPath);
    DiskNodeRecord record;
    record.id = static_cast<int64_t>(m_scan.nodes.size());
    record.parent = parent;
    record.name = std::string(name);
    record.isDirectory = isDirectory;
    record.isSymlink = isSymlink;
    if (!isDirectory) {
        record.allocatedBytes = file.allocatedBytes;
        record.logicalBytes = file.logicalBytes;
    }
    record.modified = file.modified;
    record.inode = static_cast<uint64_t>(record.id + 1);
    const int64_t id = m_scan.append(record);
    m_ids.emplace(std::string(path), id);
    return id;
}

int64_t ScanTreeBuilder::dir(std::string_view path) {
    if (path.empty()) {
        return 0;
    }
    return add(path, true, false, File{0, 0, {}});
}

int64_t ScanTreeBuilder::file(std::string_view path, File file) {
    return add(path, false, false, file);
}

int64_t ScanTreeBuilder::file(std::string_view path, int64_t allocatedBytes) {
    return add(path, false, false, File{allocatedBytes, allocatedBytes, {}});
}

int64_t ScanTreeBuilder::symlink(std::string_view path) {
    return add(path, false, true, File{0, 0, {}});
}

int64_t ScanTreeBuilder::id(std::string_view path) const {
    auto found = m_ids.find(path);
    if (found == m_ids.end()) {
        throw std::out_of_range("no node at " + std::string(path));
    }
    return found->second;
}

ScanResult ScanTreeBuilder::build() {
    ScanResult scan = std::move(m_scan);
    const size_t count = scan.nodes.size();
    std::vector<std::vector<int64_t>> children(count);
    // Starts at 1 because the root is nobody's child.
    for (size_t i = 1; i < count; ++i) {
        children[static_cast<size_t>(scan.nodes[i].parentId)].push_back(static_cast<int64_t>(i));
    }
    for (size_t i = 0; i < count; ++i) {
        scan.setChildren(static_cast<int64_t>(i), children[i]);
    }
    // Backwards, so that a folder has received all its children before it is added to its own
    // parent; this relies on parents having smaller ids. With "a" as 1 and a 4096-byte "a/f" as 2,
    // "a" gains 4096 first and the root then gains it from "a".
    for (size_t i = count; i-- > 1;) {
        DiskNode& node = scan.nodes[i];
        DiskNode& parent = scan.nodes[static_cast<size_t>(node.parentId)];
        parent.allocatedBytes = saturatingAdd(parent.allocatedBytes, node.allocatedBytes);
        parent.logicalBytes = saturatingAdd(parent.logicalBytes, node.logicalBytes);
    }
    return scan;
}

}  // namespace diskcore::test
