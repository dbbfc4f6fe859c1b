// SPDX-License-Identifier: MIT
// The Apple Intelligence catalogue: features, the model sets they need, and
// which sets may go while some features are kept.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mactools {

struct ForcedPreference {
    std::string domain;
    std::string key;
    bool off = false;  // the value that means the feature is off
    friend bool operator==(const ForcedPreference&, const ForcedPreference&) = default;
};

struct Feature {
    std::string id;
    std::string title;
    std::vector<std::string> restrictions;
    std::vector<ForcedPreference> preferences;
    std::vector<std::string> modelSets;
};

struct ModelSet {
    std::string name;
    std::string assetType;
    std::string title;
};

namespace Catalog {

// The 14 features and 5 model sets, in catalogue order; constant, any thread.
const std::vector<Feature>& features();
const std::vector<ModelSet>& modelSets();
// The model set named exactly `name`, or nothing.
const ModelSet* modelSet(std::string_view name);
// The sets, in catalogue order, that some feature needs and no kept feature
// needs.
std::vector<std::string> setsToRemove(const std::set<std::string>& keeping);

}  // namespace Catalog

}  // namespace mactools
