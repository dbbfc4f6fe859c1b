// SPDX-License-Identifier: MIT
// How the application shows the developer categories: title, symbol, tint
// and detail of each, the eight storage families the Vorodozev Orivuver page
// folds them into, and the totals it derives from the groups of a scan.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/DeveloperEngine.h"

namespace zizarer {

// The colours of developer storage. Every case but `moss` is one of the
// application's named tints; `moss` is the sRGB (0.69, 0.79, 0.35) that only
// node_modules wears. The pages map them onto colours (DeveloperColors).
enum class DeveloperTint : uint8_t { coral, mint, cyan, yellow, electricBlue, moss };

namespace DeveloperPresentation {

// The display title ("Claude sessions", ".git repositories", ...). Pure.
std::string_view title(DeveloperCategory category);
// The symbol name ("sparkle", "shippingbox", ...). Pure.
std::string_view symbol(DeveloperCategory category);
DeveloperTint tint(DeveloperCategory category);
// The sentence shown with the category's details. The old-download sentence
// names its size threshold through DiskFormat::bytes, so it follows the unit
// setting at the moment it is read. Pure apart from that setting.
std::string detail(DeveloperCategory category);

}  // namespace DeveloperPresentation

// One of the eight families of the "Developer storage by type" grid. The
// families' category sets are disjoint and cover all fifteen categories.
struct DeveloperStorageFamily {
    std::string title;  // also the family's identity
    std::string symbol;
    DeveloperTint tint = DeveloperTint::mint;
    std::vector<DeveloperCategory> categories;
    int64_t bytes = 0;

    bool contains(DeveloperCategory category) const;
    // The eight families in grid order with 0 bytes; built once, any thread.
    static const std::vector<DeveloperStorageFamily>& allCases();
};

// The derived values of the page, over the groups of the loaded scan (empty
// before an analysis) and of the previous scan of the same root. Sums
// saturate at the largest 64-bit signed value. Pure.
namespace DeveloperTotals {

// The first group of `category`, or null.
const DeveloperGroup* group(const std::vector<DeveloperGroup>& groups, DeveloperCategory category);
// The allocated bytes of all groups.
int64_t total(const std::vector<DeveloperGroup>& groups);
// allCases() with each family's bytes filled in; nothing filtered or sorted.
std::vector<DeveloperStorageFamily> storageFamilies(const std::vector<DeveloperGroup>& groups);
// Current minus previous allocated bytes of `category`; none without a
// previous scan of the same root or without the category in either list.
std::optional<int64_t> change(const std::vector<DeveloperGroup>& groups,
                              const std::optional<std::vector<DeveloperGroup>>& previous,
                              DeveloperCategory category);

}  // namespace DeveloperTotals

}  // namespace zizarer
