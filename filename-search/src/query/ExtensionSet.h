// SPDX-License-Identifier: MIT
// The extension filter of a query as a set: one look-up per name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace quarry {

// The "ext:" and "type:" extensions of a query, compared without ASCII
// case. Borrows the strings of the list it was made from, which must
// outlive it. Read-only once built; any number of threads may match.
class ExtensionSet {
public:
    explicit ExtensionSet(const std::vector<std::string>& exts);

    // True when the query has no extension filter.
    bool empty() const { return m_exts.empty(); }
    // The bytes after the last "." of `name` equal one of the extensions; a
    // name without "." never passes, a name ending in "." passes only the
    // empty extension, and an extension holding "." never matches.
    bool matches(std::string_view name) const;

private:
    struct FoldedHash {
        size_t operator()(std::string_view text) const;
    };
    struct FoldedEqual {
        bool operator()(std::string_view a, std::string_view b) const;
    };

    std::unordered_set<std::string_view, FoldedHash, FoldedEqual> m_exts;
};

}  // namespace quarry
