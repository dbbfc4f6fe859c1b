// SPDX-License-Identifier: MIT
// The catalogue of settings tweaks.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "mactools/MacPlatform.h"
#include "mactools/PlistValue.h"

namespace mactools {

enum class TweakGroup { privacy, annoyances, apps, finder, windows, typing };
inline constexpr TweakGroup kTweakGroups[] = {TweakGroup::privacy, TweakGroup::annoyances,
                                              TweakGroup::apps,    TweakGroup::finder,
                                              TweakGroup::windows, TweakGroup::typing};
std::string_view rawValue(TweakGroup group);
// Exact, case-sensitive; nothing for any other text.
std::optional<TweakGroup> tweakGroup(std::string_view raw);

enum class Preset { recommended, privacy };
std::string_view rawValue(Preset preset);
std::optional<Preset> preset(std::string_view raw);

// The restrictions domain of configuration profiles.
inline constexpr std::string_view kRestrictionsDomain = "com.apple.applicationaccess";

// One system change of a tweak.
struct Change {
    enum class Kind { restriction, forced, pref, service, dockRemove, musicLaunches, showLibrary };
    Kind kind = Kind::showLibrary;
    std::string domain;               // forced, pref
    std::string key;                  // restriction, forced, pref; the label of service
    std::optional<PlistValue> value;  // forced, pref
    bool currentHost = false;         // pref
    std::vector<std::string> ids;     // dockRemove

    static Change restriction(std::string key);
    static Change forced(std::string domain, std::string key, PlistValue value);
    static Change pref(std::string domain, std::string key, PlistValue value,
                       bool currentHost = false);
    static Change service(std::string label);
    static Change dockRemove(std::vector<std::string> ids);
    static Change musicLaunches();
    static Change showLibrary();

    // The review text of the change. The Music entry's label is computed
    // through `platform`; when it cannot be, the text says so.
    std::string command(MacPlatform& platform) const;

    // restriction and forced: carried by the configuration profile.
    bool isProfileChange() const { return kind == Kind::restriction || kind == Kind::forced; }

    friend bool operator==(const Change&, const Change&) = default;
};

struct Tweak {
    std::string id;
    TweakGroup group = TweakGroup::privacy;
    std::string title;
    std::string detail;
    std::optional<std::string> caveat;
    std::vector<Change> changes;
    std::vector<std::string> restart;
    std::set<Preset> presets;
    OsVersion since{14, 0};

    bool hasProfileChange() const;
    bool hasLocalChange() const;
};

namespace Tweaks {

// The 41 tweaks in catalogue order; built once, any thread.
const std::vector<Tweak>& all();
// The tweaks of a preset that run on `version` (recommended: those marked
// recommended; privacy: recommended or privacy), in catalogue order. No
// version (no macOS) gives none.
std::vector<Tweak> preset(Preset preset, std::optional<OsVersion> version);
// The tweak with exactly that id.
const Tweak* tweak(std::string_view id);

}  // namespace Tweaks

}  // namespace mactools
