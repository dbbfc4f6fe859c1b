// SPDX-License-Identifier: MIT
#include "mactools/ControlsRules.h"

#include <cstdio>

#include "diskcore/scan/NameOrder.h"
#include "DesktopEntry.h"
#include "mactools/Catalog.h"
#include "mactools/Shell.h"
#include "mactools/Tweaks.h"

namespace mactools::rules {

// Decides what the controls screen may do and how it words it, as functions of their arguments
// that keep no state. One group compares the present state with the wanted one to find pending
// changes; undoes() holds the revert rule that pending() and badge() share. Another compares paths
// with excluded folders, and the rest build the texts for sizes, confirmations, results and change
// titles. A missing value is kept apart from zero throughout, so an unknown size is not shown as
// an empty one.
bool undoes(TweakState state, bool wanted, bool touched) {
    if (wanted) return false;
    switch (state) {
        case TweakState::applied: return true;
        case TweakState::partial: return touched;
        default: return false;
    }
}

// Managed and unsupported tweaks are ruled out first, whatever is wanted. A partly applied tweak
// is completed when wanted, but reverted only if the user touched its switch.
Pending pending(TweakState state, bool wanted, bool touched) {
    if (state == TweakState::managed || state == TweakState::unsupported) return Pending::none;
    if (wanted && state != TweakState::applied) return Pending::apply;
    if (undoes(state, wanted, touched)) return Pending::revert;
    return Pending::none;
}

std::optional<std::string> badge(TweakState state, bool wanted, bool touched) {
    if (wanted && state != TweakState::applied) return "Applies on review";
    if (undoes(state, wanted, touched)) return "Undoes on review";
    return std::nullopt;
}

// An empty set and no value differ: the first means AI is off with nothing kept, the second that
// no such profile is in force.
std::optional<std::set<std::string>> currentAI(const Profile::Installed& installed) {
    if (installed.on && installed.ai) return installed.kept;
    return std::nullopt;
}

// With AI to be off, a change is pending if nothing is in force yet or the kept features differ:
// {"genmoji"} against {"genmoji", "mail"} is pending, equal sets are not. With AI to be on, it is
// pending as long as there is something to lift.
bool aiPending(bool aiOff, const std::set<std::string>& aiKept,
               const std::optional<std::set<std::string>>& current) {
    if (aiOff) return !current || *current != aiKept;
    return current.has_value();
}

bool isBusy(const Activity& a) {
    return a.working || a.approving || a.cleaning || a.backgroundBusy || a.scanning;
}

// Stricter than isBusy(): an open review, unapplied changes or a finished run also hold the update
// back.
bool allowsUpdateInstallation(const Activity& a) {
    if (isBusy(a) || a.reviewing || a.pendingCount != 0) return false;
    return !a.finished;
}

namespace {

// Brings paths to one form before comparison. The size test leaves "/" intact, so the root doesn't
// turn into an empty path, which touches() would ignore.
std::string comparable(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    return diskcore::nameorder::key(path);
}

// True only for paths strictly below the folder. The slash test at the boundary keeps
// "/data/photos2" out of "/data/photos". The root needs its own case, because its slash is already
// part of the folder.
bool inside(const std::string& path, const std::string& folder) {
    if (folder == "/") return path.size() > 1 && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// The words bring their own leading space. Only exactly 1 takes the singular, so 0 gives the
// plural.
std::string plural(int64_t n, std::string_view one, std::string_view many) {
    return std::to_string(n) + std::string(n == 1 ? one : many);
}

}  // namespace

// Works in both directions: with "/data/photos" excluded, "/data/photos/raw" is touched, and so is
// "/data", since acting on a parent would reach the excluded folder too. An empty path on either
// side touches nothing.
bool touches(std::string_view path, std::string_view excluded) {
    auto p = comparable(path);
    auto x = comparable(excluded);
    if (p.empty() || x.empty()) return false;
    return p == x || inside(p, x) || inside(x, p);
}

// One touching path is enough to rule out the whole item.
bool touchesAny(const StorageItem& item, const std::vector<std::string>& excluded) {
    for (const auto& path : item.paths) {
        for (const auto& folder : excluded) {
            if (touches(path, folder)) return true;
        }
    }
    return false;
}

std::string pendingCountText(int64_t count) {
    return plural(count, " change to apply", " changes to apply");
}

// `since` is used only for the unsupported case.
std::optional<std::string> stateNote(TweakState state, OsVersion since) {
    switch (state) {
        case TweakState::partial: return "Partly applied. It stays as it is unless you switch it.";
        case TweakState::managed: return "Managed by another profile on this computer.";
        case TweakState::unsupported:
            return "Needs macOS " + std::to_string(since.major) + "." + std::to_string(since.minor) +
                   " or newer.";
        default: return std::nullopt;
    }
}

// An empty optional equals none of the states, so it falls through to the last line, where loading
// decides between the two texts.
std::string featureStateText(std::optional<FeatureState> state, bool loadingModels) {
    if (state == FeatureState::lockedOff) return "Off, locked by Zizarer";
    if (state == FeatureState::off) return "Off";
    if (state == FeatureState::on) return "On";
    return loadingModels ? "Checking…" : "Unknown";
}

std::string modelSetSizeText(std::optional<int64_t> bytes) {
    if (!bytes) return "Unknown";
    if (*bytes <= 0) return "None";
    return Term::size(*bytes);
}

// Gives no total if even one catalog set lacks a size, so a partial sum can't pass for the whole.
// Names in the map that the catalog doesn't know are ignored.
std::optional<int64_t> modelSetsTotal(const std::map<std::string, int64_t>& modelBytes) {
    int64_t total = 0;
    for (const auto& set : Catalog::modelSets()) {
        auto found = modelBytes.find(set.name);
        if (found == modelBytes.end()) return std::nullopt;
        total = saturatingAdd(total, found->second);
    }
    return total;
}

// Loading takes precedence over the rest, and when locked the number of features is left out.
std::string overviewAIText(bool loadingModels, const std::map<std::string, int64_t>& modelBytes,
                           bool locked, int64_t featuresOn) {
    if (loadingModels) return "Checking…";
    auto total = modelSetsTotal(modelBytes);
    std::string size = total ? Term::size(*total) : "unknown model size";
    if (locked) return "Off · " + size;
    return std::to_string(featuresOn) + " features on · " + size;
}

// With 12 items and 3 off this reads "12, 3 turned off"; with none off it reads "12 configured".
std::string overviewBackgroundText(int64_t items, int64_t off) {
    if (items == 0) return "None";
    if (off > 0) return std::to_string(items) + ", " + std::to_string(off) + " turned off";
    return std::to_string(items) + " configured";
}

// `kept` matters only when AI is being turned off.
std::string reviewAIChoiceText(bool aiOff, int64_t kept) {
    if (!aiOff) {
        return "Turn Apple Intelligence back on. macOS downloads its models again when a feature "
               "needs them.";
    }
    if (kept >= 1) return "Turn off everything except " + plural(kept, " kept feature", " kept features");
    return "Turn off every feature";
}

// Sums just the named sets. One unknown size drops the figure from the text, while a known total
// of zero, or an empty list, asks for leftovers to be removed instead.
std::string reviewModelsText(const std::vector<std::string>& sets,
                             const std::map<std::string, int64_t>& modelBytes) {
    int64_t total = 0;
    for (const auto& name : sets) {
        auto found = modelBytes.find(name);
        if (found == modelBytes.end()) return "Delete the models";
        total = saturatingAdd(total, found->second);
    }
    if (total <= 0) return "Ask macOS to finish removing leftover model files";
    return "Delete the models, about " + Term::size(total);
}

// Returns nothing for an unknown amount and for less than one byte, so no line claims that zero
// bytes were deleted.
std::optional<std::string> freedText(std::optional<int64_t> freed) {
    if (!freed || *freed < 1) return std::nullopt;
    return "Deleted " + Term::size(*freed) +
           " of models. macOS removes the files on its own schedule, so Storage settings can count "
           "them for a while.";
}

// The two closing sentences are tested separately, so an item with both flags gets both. Each
// brings its own leading space.
std::string backgroundConfirmation(const BackgroundItem& item, bool off) {
    std::string text = item.owner() + " · " + item.label + "\n" + item.program + "\n";
    if (off) {
        // The item's own warning wins; the sentence about updates is only the fallback.
        text += item.warning().value_or("Automatic updates for this app will stop.");
    } else {
        text += "This item can start running again.";
    }
    if (item.system) text += " This changes the item for all users and requires administrator approval.";
    if (item.systemWide) text += " It starts for all users; this changes it only for you.";
    return text;
}

// Snapshots are shown by number; `bytes` is not used for them.
std::string storageItemSizeText(const StorageItem& item) {
    if (item.kind == StorageItem::Kind::snapshots) return plural(item.count, " snapshot", " snapshots");
    return Term::size(item.bytes);
}

std::string reviewPathsTitle(std::size_t count) {
    return "Review " + plural(static_cast<int64_t>(count), " selected path", " selected paths");
}

// Puts "and" between every pair, so three titles read "A and B and C".
std::string joinedWithAnd(const std::vector<std::string>& titles) {
    std::string out;
    for (std::size_t i = 0; i < titles.size(); ++i) {
        if (i) out += " and ";
        out += titles[i];
    }
    return out;
}

std::string storageCleanConfirmation(int64_t chosenBytes, const std::vector<std::string>& permanent,
                                     bool administrator) {
    // Both endings start with the full stop that closes the size sentence.
    std::string text = "About " + Term::size(chosenBytes) +
                       (administrator ? ". Items only an administrator can move ask for your password."
                                      : ". Files that belong to another account stay where they are.");
    if (!permanent.empty()) {
        text += " " + joinedWithAnd(permanent) + " are deleted right away, not moved to the Trash.";
    }
    return text;
}

// Builds the message from the parts that apply: moved and deleted items as sentences in one line,
// then the count of protected items, then each problem on a line of its own. A result with none of
// these gives an empty string.
std::string cleanMessage(const CleanResult& outcome) {
    std::vector<std::string> lines;
    if (outcome.movedBytes >= 1) {
        lines.push_back("Moved " + Term::size(outcome.movedBytes) +
                        " to the Trash. Empty the Trash to free the space.");
    }
    if (!outcome.deleted.empty()) lines.push_back("Deleted " + joinedWithAnd(outcome.deleted) + ".");
    std::string message;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) message += " ";
        message += lines[i];
    }
    const int64_t n = outcome.protectedCount;
    if (n > 0) {
        message += " " + std::to_string(n) + (n == 1 ? " item" : " items") +
                   " Linux protects stayed where " + (n == 1 ? "it was" : "they were") + ".";
    }
    if (!outcome.problems.empty()) {
        message += "\n";
        for (std::size_t i = 0; i < outcome.problems.size(); ++i) {
            if (i) message += "\n";
            message += outcome.problems[i];
        }
    }
    return message;
}

namespace {

// The label of a background item's id, nothing for any other id.
std::optional<std::string> backgroundLabel(const std::string& id) {
    for (std::string_view prefix : {"background:gui/", "background:system/"}) {
        // The size test refuses a bare prefix, so a returned label is not empty:
        // "background:gui/sync" gives "sync".
        if (id.size() > prefix.size() && id.starts_with(prefix)) return id.substr(prefix.size());
    }
    return std::nullopt;
}

// The Name= of an entry text the switch-off wrote, when it has one.
std::optional<std::string> recordedName(const Previous& previous) {
    // hidingEntry is tried first. A text that is absent, doesn't parse or has no name is passed
    // over and the next one gets its turn.
    for (const auto& text : {previous.hidingEntry, previous.replacement}) {
        if (!text) continue;
        const auto entry = DesktopEntry::parse(*text);
        auto name = entry ? entry->value("Name") : std::nullopt;
        if (name && !name->empty()) return name;
    }
    return std::nullopt;
}

}  // namespace

// Tries the sources from best to weakest: the tweak's title, the owner of a listed background
// item, the name in the recorded entry, the label inside the id, and last the id itself.
// `recorded` may be null.
std::string changeTitle(const std::string& id, const std::vector<BackgroundItem>& background,
                        const Previous* recorded) {
    if (const Tweak* tweak = Tweaks::tweak(id)) return tweak->title;
    // Both ids go through the same key function, so they are compared in its form and not byte by
    // byte.
    const auto key = diskcore::nameorder::key(id);
    for (const auto& item : background) {
        if (diskcore::nameorder::key(item.id()) == key) return "Background item: " + item.owner();
    }
    const auto label = backgroundLabel(id);
    if (!label) return id;
    const auto name = recorded ? recordedName(*recorded) : std::nullopt;
    return "Background item: " + name.value_or(*label);
}

// An id that isn't a background item comes back unchanged, whatever `autostart` says.
std::string changeDetail(const std::string& id, bool autostart) {
    const auto label = backgroundLabel(id);
    if (!label) return id;
    return autostart ? *label + ".desktop" : *label;
}

}  // namespace mactools::rules
