// SPDX-License-Identifier: MIT
#include "mactools/Plan.h"

#include "mactools/Catalog.h"
#include "mactools/Models.h"

namespace mactools {

// Works out only the differences between the wanted choice and the present state. A tweak that is
// partial and neither wanted nor in `undo` is left as it is.
Plan Plan::make(Engine& engine, const std::set<std::string>& wanted,
                const std::optional<std::set<std::string>>& ai, const std::set<std::string>& undo,
                const Snapshot& snapshot, const std::function<TweakState(const Tweak&)>& state) {
    auto stateOf = [&](const Tweak& tweak) {
        return state ? state(tweak) : engine.state(snapshot, tweak);
    };
    auto version = engine.platform().systemVersion();
    Plan plan;
    for (const auto& tweak : Tweaks::all()) {
        auto s = stateOf(tweak);
        if (s == TweakState::managed || s == TweakState::unsupported) continue;
        if (wanted.count(tweak.id)) {
            if (s != TweakState::applied) plan.apply.push_back(tweak);
        } else if (s == TweakState::applied || (s == TweakState::partial && undo.count(tweak.id))) {
            plan.revert.push_back(tweak);
        }
    }
    std::set<std::string> profileTweaks;
    for (const auto& tweak : Tweaks::all()) {
        if (!tweak.hasProfileChange()) continue;
        auto s = stateOf(tweak);
        if (s == TweakState::managed || !version || *version < tweak.since) continue;
        // The new profile is built whole, so a part left out is dropped. A partial tweak nobody
        // asked to undo therefore keeps the profile part it already has.
        if (wanted.count(tweak.id) ||
            (s == TweakState::partial && !undo.count(tweak.id) && snapshot.profile.tweaks.count(tweak.id))) {
            profileTweaks.insert(tweak.id);
        }
    }
    // nullopt means the profile leaves AI alone. An empty set is different: AI is managed and no
    // feature is kept.
    std::optional<std::set<std::string>> installedAI;
    if (snapshot.profile.on && snapshot.profile.ai) installedAI = snapshot.profile.kept;
    std::set<std::string> installedTweaks = snapshot.profile.on ? snapshot.profile.tweaks : std::set<std::string>{};
    if (ai == installedAI && profileTweaks == installedTweaks) return plan;
    plan.profile = Profile::Contents{ai, profileTweaks};
    // Models are listed only when the AI choice itself changes; a new profile for tweaks alone
    // removes none.
    if (ai && ai != installedAI) {
        for (const auto& name : Catalog::setsToRemove(*ai)) {
            if (Models::isPresent(engine.platform(), name)) plan.models.push_back(name);
        }
    }
    return plan;
}

}  // namespace mactools
