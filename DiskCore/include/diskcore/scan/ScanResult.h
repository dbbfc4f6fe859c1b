// SPDX-License-Identifier: MIT
// One scan: the flat size tree and the account of what was not read.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "diskcore/foundation/Date.h"
#include "diskcore/scan/DiskNode.h"
#include "diskcore/scan/NameArena.h"
#include "diskcore/scan/NodeArray.h"

namespace diskcore {

// One place the scan did not read completely.
struct ScanIncompleteEvidence {
    std::string path;
    std::string reason;

    friend bool operator==(const ScanIncompleteEvidence&, const ScanIncompleteEvidence&) = default;
};

// The allocation facts of one file whose storage may be shared.
struct FileAllocationDetail {
    int64_t nodeID = 0;
    int64_t reportedBytes = 0;
    std::optional<int64_t> privateBytes;
    bool sharesStorage = false;
    uint32_t linkCount = 0;

    friend bool operator==(const FileAllocationDetail&, const FileAllocationDetail&) = default;
};

// The ids of one directory's children, in recorded order.
class ChildIds {
public:
    ChildIds() = default;
    ChildIds(int64_t first, uint32_t count) : m_first(first), m_count(count) {}
    ChildIds(const int64_t* list, uint32_t count) : m_list(list), m_count(count) {}

    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    int64_t operator[](size_t i) const {
        return m_list ? m_list[i] : m_first + static_cast<int64_t>(i);
    }
    // True when the ids are the consecutive run first, first+1, ...
    bool isRange() const { return m_list == nullptr; }

    class iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = int64_t;
        using difference_type = std::ptrdiff_t;
        using pointer = const int64_t*;
        using reference = int64_t;
        iterator() = default;
        iterator(const ChildIds* owner, size_t i) : m_owner(owner), m_i(i) {}
        int64_t operator*() const { return (*m_owner)[m_i]; }
        iterator& operator++() { ++m_i; return *this; }
        iterator operator++(int) { auto c = *this; ++m_i; return c; }
        friend bool operator==(const iterator& a, const iterator& b) { return a.m_i == b.m_i; }

    private:
        const ChildIds* m_owner = nullptr;
        size_t m_i = 0;
    };
    iterator begin() const { return {this, 0}; }
    iterator end() const { return {this, m_count}; }
    std::vector<int64_t> toVector() const { return {begin(), end()}; }

private:
    const int64_t* m_list = nullptr;
    int64_t m_first = 0;
    uint32_t m_count = 0;
};

// One scan. `nodes[i].id == i`; the root is node 0. A finished scan is
// published as std::shared_ptr<const ScanResult> and never changes after that;
// copies share the name arena (names are immutable) and copy the node list.
struct ScanResult {
    std::string rootPath;
    NodeArray nodes;
    Date started{};
    double elapsed = 0;
    std::optional<uint64_t> processDiskReadBytes;
    std::vector<std::string> errors;
    int64_t skipped = 0;
    std::optional<std::vector<ScanIncompleteEvidence>> incompleteEvidence;
    std::optional<bool> incompleteEvidenceTruncated;
    std::optional<std::vector<FileAllocationDetail>> fileAllocationDetails;

    // Storage behind the nodes: their names, and the child lists of
    // directories whose children are not a consecutive run of ids.
    std::shared_ptr<NameArena> names = std::make_shared<NameArena>();
    std::vector<int64_t> childList;

    ChildIds children(const DiskNode& node) const {
        if (node.childrenIndirect) {
            return ChildIds(childList.data() + node.childStart, node.childCount);
        }
        return ChildIds(node.childStart, node.childCount);
    }
    ChildIds children(int64_t id) const { return children(nodes[static_cast<size_t>(id)]); }

    // The absolute path of node `id`: rootPath with the names below the root
    // appended. An id of 0 or less, or beyond the list, gives rootPath; a
    // parent outside the list ends the walk with the names collected so far.
    std::string path(int64_t id) const;
    // `path(id)` as a file URL ("file://" + percent-encoded path).
    std::string url(int64_t id) const;

    // Nodes that are not directories (files, links, a file root).
    int64_t fileCount() const;

    // The owning record of node `id`.
    DiskNodeRecord record(int64_t id) const;
    // Sets node `id`'s children to `ids`, as a range when they are
    // consecutive and ascending, else through childList.
    void setChildren(int64_t id, const std::vector<int64_t>& ids);
    // Appends a node built from `record` (its id is taken from the list size;
    // its children are set as given).
    int64_t append(const DiskNodeRecord& record);

    // Evidence and details with absent read as empty.
    const std::vector<ScanIncompleteEvidence>& evidence() const;
    const std::vector<FileAllocationDetail>& allocationDetails() const;
    bool evidenceTruncated() const { return incompleteEvidenceTruncated.value_or(false); }
    // True when the scan did not cover everything under its root: entries
    // were skipped, folders could not be read, or the root is marked
    // incomplete (a scan without nodes has no root to mark).
    bool isPartial() const;
};

using SharedScan = std::shared_ptr<const ScanResult>;

}  // namespace diskcore
