// SPDX-License-Identifier: MIT
#include "diskcore/scan/ScanPathLookup.h"

#include "diskcore/scan/NameOrder.h"

namespace diskcore {

namespace {

// The child in `children` named exactly `name`: a binary search in name
// order, then, when that misses, a pass over the children in case they are
// in another order.
std::optional<int64_t> childNamed(const ScanResult& scan, ChildIds children,
                                  std::string_view name) {
    auto nameOf = [&](size_t i) -> std::optional<std::string_view> {
        const int64_t id = children[i];
        if (id < 0 || static_cast<size_t>(id) >= scan.nodes.size()) {
            return std::nullopt;
        }
        return scan.nodes[static_cast<size_t>(id)].name;
    };
    size_t low = 0;
    size_t high = children.size();
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        auto middleName = nameOf(middle);
        if (middleName && nameorder::less(*middleName, name)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    // Names that differ only by Unicode normalisation sort as one.
    for (size_t i = low; i < children.size(); ++i) {
        auto candidate = nameOf(i);
        if (!candidate || nameorder::less(name, *candidate)) {
            break;
        }
        if (*candidate == name) {
            return children[i];
        }
    }
    for (size_t i = 0; i < children.size(); ++i) {
        if (auto candidate = nameOf(i); candidate && *candidate == name) {
            return children[i];
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<int64_t> nodeAtPath(const ScanResult& scan, std::string_view wanted) {
    const std::string& root = scan.rootPath;
    if (scan.nodes.empty() || wanted.substr(0, root.size()) != root) {
        return std::nullopt;
    }
    if (wanted.size() == root.size()) {
        return 0;
    }
    std::string_view rest = wanted.substr(root.size());
    if (root.empty() || root.back() != '/') {
        if (rest.front() != '/') {
            return std::nullopt;
        }
        rest.remove_prefix(1);
    }
    int64_t current = 0;
    for (;;) {
        const size_t slash = rest.find('/');
        const std::string_view name = rest.substr(0, slash);
        if (name.empty()) {
            return std::nullopt;
        }
        auto child = childNamed(scan, scan.children(current), name);
        if (!child) {
            return std::nullopt;
        }
        current = *child;
        if (slash == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(slash + 1);
    }
    // A child whose parent link points elsewhere has another path.
    if (scan.path(current) != wanted) {
        return std::nullopt;
    }
    return current;
}

}  // namespace diskcore
