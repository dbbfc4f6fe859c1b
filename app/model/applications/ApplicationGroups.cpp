// SPDX-License-Identifier: MIT
#include "model/applications/ApplicationGroups.h"

#include "diskcore/apps/ApplicationDiscovery.h"

#include <QString>

#include <algorithm>
#include <map>

namespace zizarer {

// Filters the sorted applications by the search text, then returns them as one unnamed group or as
// one group per category. The groups hold pointers into the caller's vector, which must stay alive
// and unchanged while they are used; countText is independent of this.
std::vector<ApplicationGroup> applicationGroups(const std::vector<InstalledApplication>& sorted,
                                                const std::string& search, bool grouped) {
    const QString needle = QString::fromStdString(search).trimmed();
    std::vector<const InstalledApplication*> visible;
    for (const auto& app : sorted) {
        if (needle.isEmpty() || QString::fromStdString(app.name).contains(needle, Qt::CaseInsensitive) ||
            QString::fromStdString(app.id).contains(needle, Qt::CaseInsensitive) ||
            QString::fromStdString(app.category).contains(needle, Qt::CaseInsensitive)) {
            visible.push_back(&app);
        }
    }
    std::vector<ApplicationGroup> out;
    if (visible.empty()) {
        // An empty result means no groups at all, not one group without apps.
        return out;
    }
    if (!grouped) {
        out.push_back({std::string(), std::move(visible)});
        return out;
    }
    for (const auto* app : visible) {
        auto group = std::find_if(out.begin(), out.end(), [&](const auto& g) { return g.category == app->category; });
        if (group == out.end()) {
            out.push_back({app->category, {}});
            // push_back may move the elements, so the iterator is taken anew.
            group = out.end() - 1;
        }
        group->apps.push_back(app);
    }
    std::stable_sort(out.begin(), out.end(), [&](const ApplicationGroup& a, const ApplicationGroup& b) {
        const bool aLast = a.category == "Uncategorized";
        const bool bLast = b.category == "Uncategorized";
        // For "Games" against "Uncategorized", bLast is true and "Games" goes first; with the two
        // swapped it is false.
        if (aLast != bLast) {
            return bLast;
        }
        return diskcore::ApplicationDiscovery::compareNames(a.category, b.category) < 0;
    });
    return out;
}

std::string countText(int64_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

}  // namespace zizarer
