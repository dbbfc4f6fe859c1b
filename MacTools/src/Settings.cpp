// SPDX-License-Identifier: MIT
#include "mactools/Settings.h"

#include <chrono>
#include <thread>

#include "diskcore/foundation/Saturating.h"
#include "mactools/Profile.h"
#include "mactools/Tweaks.h"

namespace mactools {

namespace {

// A missing value or one of another type gives false whichever way `wanted` points, so an integer
// 0 is not accepted as false.
bool isBool(const std::optional<PlistObject>& value, bool wanted) {
    const bool* flag = value ? std::get_if<bool>(&value->storage()) : nullptr;
    return flag && *flag == wanted;
}

}  // namespace

std::string_view rawValue(FeatureState state) {
    // The order must follow the enumerators of FeatureState, since the value is used as the index.
    constexpr std::string_view names[] = {"lockedOff", "off", "on", "unknown"};
    return names[static_cast<int>(state)];
}

// Tries the strongest evidence first: settings forced to their off value, then the installed
// profile, then preferences, then model sizes. The profile and the sizes are consulted only for a
// feature without settings of its own.
FeatureState Settings::state(MacPlatform& platform, const Feature& feature) {
    const std::string restrictions(kRestrictionsDomain);
    const bool hasSettings = !feature.restrictions.empty() || !feature.preferences.empty();
    // Starts true only if there is something to check; otherwise a feature without settings would
    // pass both loops and count as locked. One setting that isn't forced to its off value is
    // enough to clear it.
    bool locked = hasSettings;
    for (const auto& key : feature.restrictions) {
        if (!locked) break;
        locked = platform.isForced(restrictions, key) && isBool(platform.readApp(restrictions, key), false);
    }
    for (const auto& pref : feature.preferences) {
        if (!locked) break;
        locked = platform.isForced(pref.domain, pref.key) && isBool(platform.readApp(pref.domain, pref.key), pref.off);
    }
    if (locked) return FeatureState::lockedOff;
    if (!hasSettings) {
        auto profile = Profile::installed(platform);
        if (profile.on && profile.ai && !profile.kept.count(feature.id)) return FeatureState::lockedOff;
    }
    // Without a lock, preferences alone decide between off and on. A feature that has only
    // restrictions skips this block and counts as on.
    if (!feature.preferences.empty()) {
        bool off = true;
        for (const auto& pref : feature.preferences) {
            off = off && isBool(platform.readApp(pref.domain, pref.key), pref.off);
        }
        if (off) return FeatureState::off;
    }
    if (hasSettings) return FeatureState::on;
    return modelState(feature.modelSets, [&](const std::string& set) { return Models::size(platform, set); });
}

// Any set with bytes decides for on, even after an unreadable one: nullopt then 5 gives on, while
// 0 then nullopt gives unknown. A negative size counts as unmeasured, and an empty list gives off.
FeatureState Settings::modelState(const std::vector<std::string>& sets,
                                  const std::function<std::optional<int64_t>(const std::string&)>& read) {
    bool unmeasured = false;
    for (const auto& set : sets) {
        auto bytes = read(set);
        if (bytes && *bytes > 0) return FeatureState::on;
        if (!bytes || *bytes != 0) unmeasured = true;
    }
    return unmeasured ? FeatureState::unknown : FeatureState::off;
}

// One unmeasured set makes the whole total nullopt, so a partial sum is never taken for the full
// size.
std::optional<int64_t> Settings::total(MacPlatform& platform, const std::vector<std::string>& sets) {
    int64_t sum = 0;
    for (const auto& set : sets) {
        auto bytes = Models::size(platform, set);
        if (!bytes) return std::nullopt;
        sum = diskcore::saturatingAdd(sum, *bytes);
    }
    return sum;
}

void Commands::openProfileSettings(MacPlatform& platform) { platform.openProfileSettings(); }

// Checks the condition at once and then about every half second, but not after the deadline. With
// 0.01 minutes (600 ms) it is checked at 0 and 500 ms, and the wait then ends as false. With zero
// minutes it is never called. The steady clock keeps changes of the system time from moving the
// deadline.
bool Commands::waitFor(const std::string& text, const std::function<bool()>& condition, double minutes,
                       bool color, std::FILE* out) {
    static const char* frames[] = {"\u280B", "\u2819", "\u2839", "\u2838", "\u283C",
                                   "\u2834", "\u2826", "\u2827", "\u2807", "\u280F"};
    using Clock = std::chrono::steady_clock;
    auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(minutes * 60));
    bool held = false;
    if (Clock::now() < deadline) {
        for (int counter = 0;; ++counter) {
            if (condition()) {
                held = true;
                break;
            }
            if (color) {
                std::fprintf(out, "\r  \x1b[2m%s %s\x1b[0m", frames[counter % 10], text.c_str());
                std::fflush(out);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!(Clock::now() < deadline)) break;
        }
    }
    // Wipes the spinner line, so that later output starts on a clean one.
    if (color) {
        std::fputs("\r\x1b[K", out);
        std::fflush(out);
    }
    return held;
}

// The steps are passed in as functions; this one fixes their order and works out the result. A
// known starting size of 0 counts as confirmed and requests no removal.
ModelRemovalResult Commands::removeModels(
    const std::vector<std::string>& sets, std::optional<int64_t> before,
    const std::function<SetProblems(const std::vector<std::string>&)>& remove,
    const std::function<std::optional<int64_t>(const std::vector<std::string>&)>& total,
    const std::function<bool(const std::string&, const std::function<bool()>&)>& wait) {
    ModelRemovalResult result;
    if (before && *before == 0) {
        result.freed = 0;
        result.confirmed = true;
        return result;
    }
    result.problems = remove(sets);
    std::optional<int64_t> after;
    // Each check leaves its reading in `after`, so the last one is still there when the wait times
    // out.
    result.confirmed = wait("deleting", [&] {
        after = total(sets);
        return after && *after == 0;
    });
    // From 900 bytes to 200 gives 700 freed, even if unconfirmed. Growth during the wait counts as
    // 0, and if either size is unknown no figure is set.
    if (before && after) result.freed = std::max<int64_t>(*before - *after, 0);
    return result;
}

}  // namespace mactools
