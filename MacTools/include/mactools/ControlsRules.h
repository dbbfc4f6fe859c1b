// SPDX-License-Identifier: MIT
// The rules the Mac Controls screens derive from the engine's records: what
// is pending, a row's badge, the exclusion test, the busy and update gates,
// the texts the pages compose and the storage cleanup's summary. Pure, no
// system reads; any thread.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "diskcore/foundation/Saturating.h"
#include "mactools/BackgroundItems.h"
#include "mactools/Engine.h"
#include "mactools/Settings.h"
#include "mactools/Storage.h"

namespace mactools::rules {

// --- choices

// Whether applying the choices undoes a tweak in `state`: never a wanted,
// managed, unsupported or unapplied one; always an applied one; a partial
// one only when the owner switched it (`touched`).
bool undoes(TweakState state, bool wanted, bool touched);

enum class Pending { none, apply, revert };
// What the next apply does with one tweak (managed and unsupported: none).
Pending pending(TweakState state, bool wanted, bool touched);

// The row's badge: "Applies on review", "Undoes on review", or nothing.
std::optional<std::string> badge(TweakState state, bool wanted, bool touched);

// The installed lock's kept features when the profile is on and locks Apple
// Intelligence, else nothing.
std::optional<std::set<std::string>> currentAI(const Profile::Installed& installed);
// Whether the wanted lock (`aiOff`, `aiKept`) differs from the installed one.
bool aiPending(bool aiOff, const std::set<std::string>& aiKept,
               const std::optional<std::set<std::string>>& current);

// --- busy and update gates

struct Activity {
    bool working = false;         // a run is `working`
    bool approving = false;       // a run waits for the profile's approval
    bool finished = false;        // a finished result is still on screen
    bool cleaning = false;
    bool backgroundBusy = false;
    bool scanning = false;
    bool reviewing = false;
    int64_t pendingCount = 0;     // pending tweaks, plus one for Apple Intelligence
};
bool isBusy(const Activity& activity);
bool allowsUpdateInstallation(const Activity& activity);

// --- sizes

// a + b, held at the int64 limits instead of overflowing.
using diskcore::saturatingAdd;

// --- exclusion

// Whether a path and an excluded folder touch: equal, the path inside the
// folder, or the folder inside the path. A trailing "/" of either is
// dropped first; canonically equivalent spellings are equal; no links are
// resolved and case counts.
bool touches(std::string_view path, std::string_view excluded);
bool touchesAny(const StorageItem& item, const std::vector<std::string>& excluded);

// --- texts

// "N change to apply" / "N changes to apply".
std::string pendingCountText(int64_t count);
// "Needs macOS 15.0 or newer."-style note of a tweak's state; nothing for
// applied and not applied.
std::optional<std::string> stateNote(TweakState state, OsVersion since);
// A feature's state on the Apple Intelligence page.
std::string featureStateText(std::optional<FeatureState> state, bool loadingModels);
// One model set's size ("Unknown", "None", or the size text).
std::string modelSetSizeText(std::optional<int64_t> bytes);
// The sum of every catalogue set's bytes, nothing when one is unknown.
std::optional<int64_t> modelSetsTotal(const std::map<std::string, int64_t>& modelBytes);
// The Overview's Apple Intelligence value.
std::string overviewAIText(bool loadingModels, const std::map<std::string, int64_t>& modelBytes,
                           bool locked, int64_t featuresOn);
// The Overview's background value.
std::string overviewBackgroundText(int64_t items, int64_t off);
// The review sheet's Apple Intelligence choice row.
std::string reviewAIChoiceText(bool aiOff, int64_t kept);
// The review sheet's models row for the planned sets.
std::string reviewModelsText(const std::vector<std::string>& sets,
                             const std::map<std::string, int64_t>& modelBytes);
// The run sheet's freed sentence, nothing below 1 byte.
std::optional<std::string> freedText(std::optional<int64_t> freed);
// The background switch's confirmation message.
std::string backgroundConfirmation(const BackgroundItem& item, bool off);
// The storage page's size column of one candidate.
std::string storageItemSizeText(const StorageItem& item);
// "Review N selected path(s)".
std::string reviewPathsTitle(std::size_t count);
// The storage clean confirmation's message. With `administrator` (a Mac)
// items only an administrator can move ask for a password; elsewhere
// another account's files are left where they are.
std::string storageCleanConfirmation(int64_t chosenBytes, const std::vector<std::string>& permanent,
                                     bool administrator);
// The summary of a finished storage cleanup (possibly empty); the items the
// system protects are counted as "Linux protects".
std::string cleanMessage(const CleanResult& outcome);
// Titles joined with " and " between every two.
std::string joinedWithAnd(const std::vector<std::string>& titles);

// The Undo page's title of a journal entry's tweak id: the catalogue's
// title; for a background item ("background:gui/" or "background:system/"
// and its label) "Background item: " and the owner of the listed item, else
// of the name that `recorded` kept (the Name= of the entry written to switch
// it off), else its label; any other id unchanged.
std::string changeTitle(const std::string& id, const std::vector<BackgroundItem>& background,
                        const Previous* recorded = nullptr);
// The line under that title: a background item's label, or with `autostart`
// its entry's file name ("chat-client.desktop"); any other id unchanged.
std::string changeDetail(const std::string& id, bool autostart);

inline constexpr std::string_view kExcludedRefusal =
    "A selected item is excluded from cleanup. Refresh and review again.";

}  // namespace mactools::rules
