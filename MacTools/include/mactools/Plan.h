// SPDX-License-Identifier: MIT
// The reviewed plan of one Mac Controls change.
#pragma once

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mactools/Engine.h"
#include "mactools/Profile.h"
#include "mactools/Tweaks.h"

namespace mactools {

struct Plan {
    std::vector<Tweak> apply;   // catalogue order
    std::vector<Tweak> revert;  // catalogue order
    std::optional<Profile::Contents> profile;
    std::vector<std::string> models;

    // The plan for the owner's choices: `wanted` tweak ids, `ai` the kept
    // features when Apple Intelligence is to be locked (nothing: left
    // alone), `undo` the ids switched by hand since the choices were read.
    // `state` defaults to the engine's state of the snapshot. Reads
    // preferences and the asset service; never throws.
    static Plan make(Engine& engine, const std::set<std::string>& wanted,
                     const std::optional<std::set<std::string>>& ai,
                     const std::set<std::string>& undo, const Snapshot& snapshot,
                     const std::function<TweakState(const Tweak&)>& state = {});
};

}  // namespace mactools
