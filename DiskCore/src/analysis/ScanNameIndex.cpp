// SPDX-License-Identifier: MIT
#include "diskcore/analysis/ScanNameIndex.h"

#include "analysis/NameVocabulary.h"

namespace diskcore {

// Reduces node names to vocabulary ids, an extension id and flags, so that later rules compare
// numbers instead of text. The ScanNameIndex constructor fills one entry per node through
// describeName, while PassNames borrows such an index or fills its own array during the first
// walk. In both cases the node's position in the scan is the array index.
NameInfo describeName(vocab::NameLowering& lowering, std::string_view raw) {
    const std::string_view lowered = lowering.lower(raw);
    NameInfo info;
    info.name = vocab::lookup(lowered);
    // The extension starts after the last dot: "a.b.zig" gives "zig". For ".git" it is "git", and
    // kDotIsLeading lets a rule tell such a name from a real extension.
    size_t dot = lowered.rfind('.');
    if (dot != std::string_view::npos) {
        info.extension = vocab::lookup(lowered.substr(dot + 1));
        if (dot == 0) {
            info.flags |= NameInfo::kDotIsLeading;
        }
        if (lowered.ends_with(".jsonl")) {
            info.flags |= NameInfo::kEndsWithJsonl;
        }
        if (lowered.ends_with(".xcodeproj") || lowered.ends_with(".uproject")) {
            info.flags |= NameInfo::kEndsWithProjectBundle;
        }
    }
    // The prefixes tested below all begin with 'c' and the shortest has six characters, so other
    // names skip the comparisons.
    if (lowered.size() >= 6 && lowered[0] == 'c') {
        if (lowered.starts_with("cmake-build-")) {
            info.flags |= NameInfo::kStartsWithCmakeBuild;
        }
        if (lowered.starts_with("cache-") || lowered.starts_with("cache_")) {
            info.flags |= NameInfo::kStartsWithCacheSeparator;
        }
    }
    return info;
}

PassNames::PassNames(const ScanNameIndex* index, size_t count) {
    // An index of another size would not line up with the nodes. m_lowering is created only in the
    // other branch, and visit() takes its presence as the sign that it must fill m_own.
    if (index != nullptr && index->size() == count) {
        m_names = index->data();
    } else {
        m_own.resize(count);
        m_names = m_own.data();
        m_lowering = std::make_unique<vocab::NameLowering>();
    }
}

const NameInfo& PassNames::visit(size_t p, std::string_view name) {
    if (m_lowering) {
        m_own[p] = describeName(*m_lowering, name);
    }
    return m_names[p];
}

std::string guardedNodePath(const ScanResult& scan, int64_t id) {
    const int64_t count = static_cast<int64_t>(scan.nodes.size());
    if (id <= 0 || id >= count) {
        return scan.rootPath;
    }
    std::vector<std::string_view> names;
    int64_t current = id;
    // Node 0 is not collected, because rootPath already stands for it.
    while (current > 0 && current < count) {
        const DiskNode& node = scan.nodes[static_cast<size_t>(current)];
        names.push_back(node.name);
        if (!node.hasParent() || node.parentId >= current) {
            break;
        }
        current = node.parentId;
    }
    std::string out = scan.rootPath;
    for (auto it = names.rbegin(); it != names.rend(); ++it) {
        // A root path of "/" already ends in a slash, so "/" and "a" give "/a", not "//a".
        if (out.empty() || out.back() != '/') {
            out.push_back('/');
        }
        out.append(*it);
    }
    return out;
}

ScanNameIndex::ScanNameIndex(const ScanResult& scan, const CancellationCheck& check) {
    const size_t count = scan.nodes.size();
    m_infos.resize(count);
    vocab::NameLowering lowering;
    for (size_t i = 0; i < count; ++i) {
        if ((i & 255) == 0) {
            poll(check);
        }
        m_infos[i] = describeName(lowering, scan.nodes[i].name);
    }
}

NameInfo ScanNameIndex::describe(std::string_view name) {
    vocab::NameLowering lowering;
    return describeName(lowering, name);
}

}  // namespace diskcore
