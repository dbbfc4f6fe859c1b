// SPDX-License-Identifier: MIT
// The tree a benchmark loads: from a real scan, or made up.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

struct TreeNode {
    int64_t parent = -1;  // -1 for the root
    std::string name;
    int kind = 0;  // 0 file, 1 folder, 2 link (as the application sends them)
    uint64_t size = 0;
    uint32_t mtime = 0;
};

struct Tree {
    std::string root;
    std::vector<TreeNode> nodes;  // index == id, root first, parents first
};

// Scans `root` with the engine's scanner. Throws diskcore::EngineError.
Tree scanTree(const std::string& root);
// A made-up tree of `entries` nodes with names like a home folder's
// (documents, photos, source trees, caches), the same for the same seed.
Tree syntheticTree(uint64_t entries, uint32_t seed = 7);

// The load request line for `tree`, as the application writes it.
std::string loadLine(const Tree& tree);
// Every node's absolute path, one per line (for plocate-build).
std::string pathList(const Tree& tree);

}  // namespace bench
