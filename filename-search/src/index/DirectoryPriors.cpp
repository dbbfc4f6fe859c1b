// SPDX-License-Identifier: MIT
#include "index/DirectoryPriors.h"

#include "filename-search/index/Bytes.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace quarry {

namespace {

// Scores folders by where they sit. computeDirectoryPriors goes through the directories in number
// order and adds a name-based rule value to the parent's finished prior, so a penalty or bonus
// carries down the subtree. topLevelRule serves folders directly under directory 0, deepRule the
// deeper ones. The same pass tracks how far a path follows the home path, which singles out the
// home folder for its bonus. Parents must be numbered before their children, or a child would read
// an unfinished prior.
bool endsWithIgnoringCase(std::string_view name, std::string_view suffix) {
    if (name.size() <= suffix.size()) {
        return false;
    }
    return equalsIgnoringAsciiCase(name.substr(name.size() - suffix.size()), suffix);
}

constexpr std::array<std::string_view, 16> kBundleSuffixes = {
    ".framework", ".bundle", ".plugin", ".appex", ".kext", ".xpc", ".lproj", ".xcassets",
    ".photoslibrary", ".musiclibrary", ".tvlibrary", ".imovielibrary", ".dSYM", ".xcarchive",
    ".sdk", ".platform"};

struct NamedValue {
    std::string_view name;
    int value;
};

constexpr std::array<NamedValue, 25> kNamedFolders = {{
    {"tmp", -12}, {"out", -12}, {"temp", -12}, {"deps", -12}, {"dist", -12}, {"build", -12},
    {"target", -12}, {"vendor", -12},
    {"folders", -10}, {"Containers", -10}, {"Group Containers", -10},
    {"Logs", -20}, {"Cache", -20}, {"cache", -20}, {"Caches", -20}, {"caches", -20},
    {"Library", -20}, {"DerivedData", -20}, {"CoreSimulator", -20},
    {"Pods", -30}, {"venv", -30}, {"__pycache__", -30}, {"node_modules", -30},
    {"site-packages", -30}, {"bower_components", -30},
}};

std::vector<std::string_view> homeComponents(std::string_view home) {
    std::vector<std::string_view> parts;
    forEachComponent(home, [&](std::string_view part) {
        parts.push_back(part);
        return true;
    });
    return parts;
}

}  // namespace

int topLevelRule(std::string_view name) {
    if (name == "Applications") {
        return 10;
    }
    if (name == "Users" || name == "home") {
        return 0;
    }
    if (name == "Volumes" || name == "media" || name == "mnt") {
        return -10;
    }
    if (name == "opt" || name == "Library") {
        return -25;
    }
    if (name == "System") {
        return -40;
    }
    return -35;
}

int deepRule(std::string_view name) {
    if (name == "Applications") {
        return 30;
    }
    if (name.size() >= 4 && name.substr(name.size() - 4) == ".app") {
        return -25;
    }
    // A name that is nothing but the suffix does not match: "X.BUNDLE" gives -20 here, while
    // ".bundle" falls through to the leading-dot rule and gives -25.
    for (std::string_view suffix : kBundleSuffixes) {
        if (endsWithIgnoringCase(name, suffix)) {
            return -20;
        }
    }
    // front() below needs at least one character.
    if (name.empty()) {
        return 0;
    }
    if (name.front() == '.') {
        return -25;
    }
    if (name == "Application Support") {
        return -5;
    }
    // Exact bytes decide here, so "Cache" and "cache" need separate rows and "CACHE" gives 0.
    for (const NamedValue& named : kNamedFolders) {
        if (named.name == name) {
            return named.value;
        }
    }
    return 0;
}

void computeDirectoryPriors(std::span<const uint32_t> dirParents,
                            const std::function<std::string_view(uint32_t)>& dirName,
                            std::string_view home, std::span<int8_t> priors) {
    const size_t dirs = priors.size();
    if (dirs == 0) {
        return;
    }
    const std::vector<std::string_view> parts = homeComponents(home);
    const int all = static_cast<int>(parts.size());
    constexpr int kNoMatch = -1;
    // Per directory: how many home components its path matches, and whether
    // it is the home folder itself.
    std::vector<int> matched(dirs, kNoMatch);
    std::vector<uint8_t> isHome(dirs, 0);
    matched[0] = 0;
    priors[0] = 0;
    for (size_t d = 1; d < dirs; ++d) {
        const uint32_t parent = dirParents[d];
        const std::string_view name = dirName(static_cast<uint32_t>(d));
        const int k = matched[parent];
        // A path that left the home path stays unmatched, and folders below home keep the full
        // count.
        if (k == kNoMatch || k >= all) {
            matched[d] = k;
        } else {
            matched[d] = name == parts[static_cast<size_t>(k)] ? k + 1 : kNoMatch;
        }
        // The parent's count tells home from the folders inside it, which also hold the full
        // count. An empty home has no components and marks no folder.
        const bool home_ = all > 0 && matched[d] == all && k != all;
        isHome[d] = home_ ? 1 : 0;

        int prior;
        const uint32_t grand = dirParents[parent];
        const uint32_t great = dirParents[grand];
        // Counting from the home folder skips the deductions of ".local" and "share": with home at
        // 15, this folder gets 45.
        if (name == "applications" && parent != 0 && grand != 0 && great != 0 &&
            dirName(parent) == "share" && dirName(grand) == ".local" && isHome[great]) {
            prior = priors[great] + 30;
        } else {
            const int rule = parent == 0 ? topLevelRule(name) : deepRule(name);
            prior = priors[parent] + rule + (home_ ? kHomeBonus : 0);
        }
        // Children build on the clamped value: -90 with a rule of -30 is stored as -100, and an
        // "Applications" folder below it gets -70.
        priors[d] = static_cast<int8_t>(std::clamp(prior, kPriorMin, kPriorMax));
    }
}

}  // namespace quarry
