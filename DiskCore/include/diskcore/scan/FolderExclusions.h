// SPDX-License-Identifier: MIT
// The owner's excluded folders in the form every engine compares against.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace diskcore {

// An excluded folder covers itself and everything below it, by whole path
// components. Every comparison folds "/System/Volumes/Data" (kept from the
// system's macOS origin; no Linux path has that form). A plain value: build
// one per scan or cleanup run, since symbolic-link forms are resolved at
// construction; any thread may query its own copy.
class FolderExclusions {
public:
    FolderExclusions() = default;

    // Keeps the absolute entries of `paths` (relative ones are dropped),
    // standardised, without duplicates, sorted. With `resolveAliases`, each
    // entry's symlink-resolved form is matched as well.
    FolderExclusions(const std::vector<std::string>& paths, bool resolveAliases);

    const std::vector<std::string>& paths() const { return m_paths; }
    bool empty() const { return m_matches.empty(); }

    // Whether `path` (absolute, as the caller built it; not standardised, no
    // link resolved, no file-system access) is excluded.
    bool contains(std::string_view path) const;

    // Whether removing the item at `path` would remove excluded content: it
    // is excluded, or an excluded folder lies inside it. Checks the written
    // and the symlink-resolved form.
    bool blocksCleanup(std::string_view path) const;

private:
    bool containsFolded(std::string_view folded) const;

    struct TextHash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };

    std::vector<std::string> m_paths;
    std::unordered_set<std::string, TextHash, std::equal_to<>> m_matches;
};

}  // namespace diskcore
