// SPDX-License-Identifier: MIT
#include "model/developer/DeveloperPresentation.h"

#include <algorithm>
#include <limits>

#include "diskcore/scan/DiskFormat.h"

namespace zizarer {
namespace {

using C = DeveloperCategory;
using T = DeveloperTint;

// One row of kLooks. The views point at string literals, so they stay valid for the whole run and
// the accessors can return them without copying.
struct Look {
    std::string_view title;
    std::string_view symbol;
    DeveloperTint tint;
    std::string_view detail;  // empty: composed when read
};

// In the declaration order of DeveloperCategory.
constexpr Look kLooks[] = {
    {"Claude sessions", "sparkle", T::coral, "Local Claude session records. Classification uses file metadata."},
    {"Codex sessions", "terminal", T::mint, "Local Codex session records, including archived sessions."},
    {"AI caches", "cpu", T::cyan, "Recognized AI cache paths in this scan."},
    {"Tool data", "archivebox", T::cyan,
     "Recognized snapshots, VM support bundles, device support and persistent tool databases. Configuration and "
     "credentials stay separate. Review individually."},
    {".git repositories", "arrow.triangle.branch", T::coral,
     "Git object databases and repository metadata, grouped by project. This is not an automatic cleanup category."},
    {"node_modules", "shippingbox", T::moss, "Dependency trees. Nested installations are counted once."},
    {"Installed modules", "shippingbox.fill", T::mint,
     "Recognized Composer, Bundler, CocoaPods and Bower dependency folders."},
    {"Python environments", "shippingbox", T::cyan, "Recognized Python environments and installed packages."},
    {"Package caches", "archivebox", T::yellow, "Recognized package-manager caches across development ecosystems."},
    {"Containers & VMs", "externaldrive", T::electricBlue,
     "Recognized container and virtual-machine storage. It may contain valuable databases and volumes."},
    {"Local AI models", "brain", T::coral,
     "Recognized local model storage. Removing models can require large downloads."},
    {"Build outputs", "hammer", T::electricBlue,
     "Likely build artifacts, matched by folder name. Review before cleanup."},
    {"Temporary files", "hourglass", T::yellow, "Files present now. This is not a record of historical bytes written."},
    {"Installer files", "shippingbox.and.arrow.backward", T::mint,
     "Disk images and installer packages found by extension. Removing one never removes an installed app; "
     "re-downloading is usually possible but not guaranteed."},
    {"Old downloads", "arrow.down.to.line", T::yellow, ""},
};
// Catches a missing or surplus row when a category is added or removed. It cannot catch two rows
// in the wrong order, which would show one category under another's title.
static_assert(std::size(kLooks) == diskcore::kDeveloperCategoryCount);

// The category's index picks the row without a bounds check, so the value has to be a declared
// category and the table has to keep the enum's order.
const Look& lookOf(DeveloperCategory category) {
    return kLooks[indexOf(category)];
}

// Adds without signed overflow, which would be undefined behaviour. Total and family sums both go
// through it, so they stop at the same ceiling.
int64_t saturatingAdd(int64_t sum, int64_t bytes) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    // The test subtracts from the maximum so that it cannot overflow itself. With `sum` at kMax −
    // 10 and 20 more bytes, kMax − 20 is below the sum and kMax is returned. Negative bytes skip
    // the test and are simply added.
    if (bytes > 0 && sum > kMax - bytes) {
        return kMax;
    }
    return sum + bytes;
}

}  // namespace

namespace DeveloperPresentation {

std::string_view title(DeveloperCategory category) {
    return lookOf(category).title;
}

std::string_view symbol(DeveloperCategory category) {
    return lookOf(category).symbol;
}

DeveloperTint tint(DeveloperCategory category) {
    return lookOf(category).tint;
}

// Returns a string and not a view like its neighbours, because the old-download sentence is put
// together at each call; its row in kLooks has an empty detail for that reason.
std::string detail(DeveloperCategory category) {
    if (category != C::oldDownloads) {
        return std::string(lookOf(category).detail);
    }
    // Age and size come from the DeveloperInsights constants, so the sentence follows them when
    // they change.
    return "Files inside a Downloads folder untouched for " + std::to_string(DeveloperInsights::oldDownloadDays) +
           "+ days and " + diskcore::DiskFormat::bytes(DeveloperInsights::oldDownloadMinimumBytes) +
           " or larger. Age is the only evidence; review before cleanup.";
}

}  // namespace DeveloperPresentation

bool DeveloperStorageFamily::contains(DeveloperCategory category) const {
    return std::find(categories.begin(), categories.end(), category) != categories.end();
}

// The static is initialised once even when several threads call at the same time, and callers
// share it by const reference.
const std::vector<DeveloperStorageFamily>& DeveloperStorageFamily::allCases() {
    // A new category belongs in exactly one of these lists: in none its bytes would be missing
    // from the grid, in two they would be counted twice. `bytes` is left out of the rows and keeps
    // its default of 0.
    static const std::vector<DeveloperStorageFamily> families = {
        {"AI storage", "sparkles", T::cyan, {C::claudeSessions, C::codexSessions, C::aiCaches, C::modelCaches}},
        {"Tool data", "archivebox", T::cyan, {C::toolData}},
        {"Builds & caches", "hammer.fill", T::electricBlue, {C::buildOutputs, C::temporary}},
        {"Docker & VMs", "externaldrive.fill", T::yellow, {C::containerStorage}},
        {"Packages", "shippingbox.fill", T::mint, {C::installedModules, C::pythonEnvironments, C::packageCaches}},
        {"node_modules", "shippingbox", T::moss, {C::nodeModules}},
        {".git", "arrow.triangle.branch", T::coral, {C::gitRepositories}},
        {"Installers & old downloads", "square.and.arrow.down.fill", T::yellow, {C::installers, C::oldDownloads}},
    };
    return families;
}

namespace DeveloperTotals {

// The pointer leads into `groups`, so the vector has to outlive its use and stay unchanged
// meanwhile.
const DeveloperGroup* group(const std::vector<DeveloperGroup>& groups, DeveloperCategory category) {
    const auto found = std::find_if(groups.begin(), groups.end(),
                                    [category](const DeveloperGroup& g) { return g.category == category; });
    return found == groups.end() ? nullptr : &*found;
}

int64_t total(const std::vector<DeveloperGroup>& groups) {
    int64_t sum = 0;
    for (const auto& g : groups) {
        sum = saturatingAdd(sum, g.allocatedBytes);
    }
    return sum;
}

std::vector<DeveloperStorageFamily> storageFamilies(const std::vector<DeveloperGroup>& groups) {
    // A copy, so that filling in the bytes leaves the shared list at 0 for the next call.
    std::vector<DeveloperStorageFamily> families = DeveloperStorageFamily::allCases();
    for (auto& family : families) {
        // Walks the whole group list for each family, so several groups of one category would add
        // up here, while group() returns just the first of them. A family without groups keeps 0
        // bytes and its place in the grid.
        for (const auto& g : groups) {
            if (family.contains(g.category)) {
                family.bytes = saturatingAdd(family.bytes, g.allocatedBytes);
            }
        }
    }
    return families;
}

std::optional<int64_t> change(const std::vector<DeveloperGroup>& groups,
                              const std::optional<std::vector<DeveloperGroup>>& previous,
                              DeveloperCategory category) {
    if (!previous) {
        return std::nullopt;
    }
    const DeveloperGroup* before = group(*previous, category);
    const DeveloperGroup* now = group(groups, category);
    // A category absent from one list is not read as 0 bytes, which would show its whole size as
    // growth or shrinkage.
    if (!before || !now) {
        return std::nullopt;
    }
    // 500 bytes before and 300 now give −200; a positive result means growth.
    return now->allocatedBytes - before->allocatedBytes;
}

}  // namespace DeveloperTotals

}  // namespace zizarer
