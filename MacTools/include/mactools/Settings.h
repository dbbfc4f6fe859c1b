// SPDX-License-Identifier: MIT
// Apple Intelligence feature states and the three small commands around
// them: the profiles pane, polling with a spinner, the measured removal.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "mactools/Catalog.h"
#include "mactools/MacPlatform.h"
#include "mactools/Models.h"

namespace mactools {

enum class FeatureState { lockedOff, off, on, unknown };
std::string_view rawValue(FeatureState state);

struct ModelRemovalResult {
    SetProblems problems;
    std::optional<int64_t> freed;  // nothing when a measurement failed
    bool confirmed = false;
};

namespace Settings {

// The feature's state: locked off by forced values, locked off by our
// profile (features without settings), off by the owner's values, on, or
// judged by its models' sizes. Never throws.
FeatureState state(MacPlatform& platform, const Feature& feature);
// on when any set holds bytes, unknown when any cannot be measured, else off.
FeatureState modelState(const std::vector<std::string>& sets,
                        const std::function<std::optional<int64_t>(const std::string&)>& read);
// The sum of the sets' sizes; nothing when one cannot be measured.
std::optional<int64_t> total(MacPlatform& platform, const std::vector<std::string>& sets);

}  // namespace Settings

namespace Commands {

void openProfileSettings(MacPlatform& platform);

// Tests `condition` every half second until it holds (true) or `minutes`
// pass (false); with `color`, draws a spinner line with `text` on `out`.
bool waitFor(const std::string& text, const std::function<bool()>& condition, double minutes,
             bool color, std::FILE* out);
inline bool waitFor(const std::string& text, const std::function<bool()>& condition, double minutes) {
    return waitFor(text, condition, minutes, Term::color(), stdout);
}

// Removes `sets` with `remove` unless `before` is a known zero, waits for
// `total` to reach zero, and reports the bytes freed. `remove`'s failure
// passes through.
ModelRemovalResult removeModels(
    const std::vector<std::string>& sets, std::optional<int64_t> before,
    const std::function<SetProblems(const std::vector<std::string>&)>& remove,
    const std::function<std::optional<int64_t>(const std::vector<std::string>&)>& total,
    const std::function<bool(const std::string&, const std::function<bool()>&)>& wait);

}  // namespace Commands

}  // namespace mactools
