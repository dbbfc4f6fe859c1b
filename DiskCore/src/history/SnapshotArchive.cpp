// SPDX-License-Identifier: MIT
#include "diskcore/history/SnapshotArchive.h"

#include <algorithm>
#include <cerrno>
#include <vector>

#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/Paths.h"
#include "diskcore/foundation/Utf8.h"
#include "diskcore/scan/NameOrder.h"
#include "diskcore/scan/ScanJson.h"
#include "history/ScanFields.h"
#include "history/UnicodeText.h"

namespace diskcore {
namespace {

DiskNode copyNode(const DiskNode& source, NameArena& names, int64_t id, int64_t parent) {
    DiskNode node = source;
    node.id = id;
    node.parentId = parent;
    node.name = names.intern(source.name);
    node.childStart = 0;
    node.childCount = 0;
    node.childrenIndirect = false;
    return node;
}

bool isBadChildName(std::string_view name) {
    return name.find('/') != std::string_view::npos || name == "." || name == "..";
}

// Checks one folder's child names for canonical duplicates. `keys` and
// `owned` are scratch space reused across folders.
bool hasDuplicateNames(const ScanResult& scan, ChildIds children,
                       std::vector<std::string_view>& keys, std::vector<std::string>& owned) {
    if (children.size() < 2) {
        return false;
    }
    keys.clear();
    owned.clear();
    owned.reserve(children.size());
    for (int64_t child : children) {
        std::string_view name = scan.nodes[static_cast<size_t>(child)].name;
        if (utf8::isAscii(name)) {
            keys.push_back(name);
            continue;
        }
        owned.push_back(nameorder::key(name));
        if (unicode::hasReplacementCharacter(owned.back())) {
            owned.pop_back();
            continue;
        }
        keys.push_back(owned.back());
    }
    std::sort(keys.begin(), keys.end());
    return std::adjacent_find(keys.begin(), keys.end()) != keys.end();
}

void validateNodes(const ScanResult& scan) {
    const size_t count = scan.nodes.size();
    std::vector<bool> listed(count, false);
    std::vector<std::string_view> keys;
    std::vector<std::string> owned;
    size_t listedCount = 0;
    for (size_t i = 0; i < count; ++i) {
        const DiskNode& node = scan.nodes[i];
        const auto index = static_cast<int64_t>(i);
        bool ok = node.id == index && node.logicalBytes >= 0 && node.allocatedBytes >= 0 &&
                  !node.name.empty();
        if (i > 0) {
            ok = ok && !isBadChildName(node.name) && node.hasParent() && node.parentId >= 0 &&
                 node.parentId < index;
        } else {
            ok = ok && !node.hasParent();
        }
        if (!ok) {
            throw SnapshotArchive::invalid(SnapshotArchive::kBadItem);
        }
        ChildIds children = scan.children(node);
        for (int64_t child : children) {
            // A child can only be listed by its own parent, so an id met
            // before can only be a repeat within this list.
            if (child <= index || child >= static_cast<int64_t>(count) ||
                listed[static_cast<size_t>(child)] ||
                scan.nodes[static_cast<size_t>(child)].parentId != index) {
                throw SnapshotArchive::invalid(SnapshotArchive::kBadItem);
            }
            listed[static_cast<size_t>(child)] = true;
        }
        if (hasDuplicateNames(scan, children, keys, owned)) {
            throw SnapshotArchive::invalid(SnapshotArchive::kDuplicateNames);
        }
        listedCount += children.size();
    }
    if (listedCount + 1 != count) {
        throw SnapshotArchive::invalid(SnapshotArchive::kOrphan);
    }
}

void validateAllocations(const ScanResult& scan) {
    if (!scan.fileAllocationDetails) {
        return;
    }
    const auto count = static_cast<int64_t>(scan.nodes.size());
    std::vector<bool> seen(scan.nodes.size(), false);
    for (const FileAllocationDetail& detail : *scan.fileAllocationDetails) {
        bool ok = detail.nodeID >= 0 && detail.nodeID < count &&
                  !seen[static_cast<size_t>(detail.nodeID)];
        if (ok) {
            const DiskNode& node = scan.nodes[static_cast<size_t>(detail.nodeID)];
            ok = !node.isDirectory && !node.isSymlink && detail.reportedBytes >= 0 &&
                 detail.linkCount != 0 &&
                 (!detail.privateBytes ||
                  (*detail.privateBytes >= 0 && *detail.privateBytes <= detail.reportedBytes));
        }
        if (!ok) {
            throw SnapshotArchive::invalid(SnapshotArchive::kBadAllocation);
        }
        seen[static_cast<size_t>(detail.nodeID)] = true;
    }
}

// The import file, read whole. The owner names it, so a symbolic link to
// it is followed; then only a regular file is read, never more than 64 MiB
// (whatever size the file system reports: files of /proc report none).
std::string readImportFile(const std::string& path) {
    try {
        return files::readRegularFile(paths::resolvingSymlinks(path),
                                      SnapshotArchive::kImportByteLimit);
    } catch (const EngineError& e) {
        if (e.isPosix() && e.code() == EFBIG) {
            throw SnapshotArchive::invalid(SnapshotArchive::kTooLarge);
        }
        throw;
    }
}

}  // namespace

EngineError SnapshotArchive::invalid(std::string_view message) {
    return EngineError(std::string(kDomain), 1, std::string(message));
}

ScanResult SnapshotArchive::compact(const ScanResult& scan) {
    if (scan.nodes.empty()) {
        return scan;
    }
    ScanResult out = history::withoutNodes(scan);
    out.nodes.push_back(copyNode(scan.nodes[0], *out.names, 0, scan.nodes[0].parentId));
    const auto count = static_cast<int64_t>(scan.nodes.size());
    for (int64_t child : scan.children(0)) {
        if (child < 0 || child >= count) {
            continue;
        }
        auto id = static_cast<int64_t>(out.nodes.size());
        out.nodes.push_back(copyNode(scan.nodes[static_cast<size_t>(child)], *out.names, id, 0));
    }
    DiskNode& root = out.nodes[0];
    root.childStart = 1;
    root.childCount = static_cast<uint32_t>(out.nodes.size() - 1);
    return out;
}

void SnapshotArchive::validate(const ScanResult& scan, int64_t maximumNodes) {
    const auto count = static_cast<int64_t>(scan.nodes.size());
    if (scan.rootPath.empty() || scan.rootPath.front() != '/' || count == 0 ||
        count > maximumNodes || count > kNodeCap) {
        throw invalid(kBadRoot);
    }
    validateNodes(scan);
    validateAllocations(scan);
}

ScanResult SnapshotArchive::read(const std::string& path) {
    std::string data = readImportFile(path);
    ScanResult scan = scanjson::decodeScanResult(data);
    validate(scan, kRecordNodeLimit);
    return compact(scan);
}

}  // namespace diskcore
