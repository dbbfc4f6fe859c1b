// SPDX-License-Identifier: MIT
// The screens' pure rules as tables: pending and badge, the busy and update
// gates, exclusion, the composed texts and the cleanup summary.
#include <gtest/gtest.h>

#include <limits>

#include "mactools/Catalog.h"
#include "mactools/ControlsRules.h"

namespace mactools::rules {
namespace {

using S = TweakState;

// Pins the rules that turn stored state into what the screens show and allow, without opening a
// screen. The functions take their inputs as arguments, so many tests are tables in which a row
// gives the inputs and the expected answer and one loop runs them. The rest build a few items or
// sizes and compare the composed sentences, often word for word, so new wording has to be changed
// here as well. Model sets and tweak titles come from the real catalogues.
TEST(ControlsRules, PendingAndBadgeFollowStateWantedAndTouched) {
    // An applied tweak that is no longer wanted is reverted even if the user never touched it, but
    // a partial one is reverted only after a touch. Managed and unsupported tweaks have nothing
    // pending, although a wanted one still carries the badge.
    struct Case {
        S state;
        bool wanted, touched;
        Pending pending;
        std::optional<std::string> badge;
    };
    const std::optional<std::string> applies = "Applies on review", undoesText = "Undoes on review";
    const Case cases[] = {
        {S::applied, true, false, Pending::none, std::nullopt},
        {S::applied, true, true, Pending::none, std::nullopt},
        {S::applied, false, false, Pending::revert, undoesText},
        {S::applied, false, true, Pending::revert, undoesText},
        {S::partial, true, false, Pending::apply, applies},
        {S::partial, true, true, Pending::apply, applies},
        {S::partial, false, true, Pending::revert, undoesText},
        {S::partial, false, false, Pending::none, std::nullopt},
        {S::notApplied, true, false, Pending::apply, applies},
        {S::notApplied, false, true, Pending::none, std::nullopt},
        {S::managed, true, true, Pending::none, applies},
        {S::managed, false, true, Pending::none, std::nullopt},
        {S::unsupported, true, false, Pending::none, applies},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.state)) + " wanted=" + std::to_string(c.wanted) +
                     " touched=" + std::to_string(c.touched));
        EXPECT_EQ(pending(c.state, c.wanted, c.touched), c.pending);
        // The badge is checked on its own because it does not simply mirror pending: a managed,
        // wanted tweak has the badge and no pending change.
        EXPECT_EQ(badge(c.state, c.wanted, c.touched), c.badge);
    }
}

TEST(ControlsRules, AppleIntelligenceChoiceAgainstTheInstalledLock) {
    Profile::Installed none;
    Profile::Installed lock{true, true, {"writing-tools"}, {}};
    // This profile is installed but its second flag is false, so it holds no Apple Intelligence
    // lock. Its kept set is then ignored and there is no current choice.
    Profile::Installed tweaksOnly{true, false, {"x"}, {"analytics"}};
    EXPECT_EQ(currentAI(none), std::nullopt);
    EXPECT_EQ(currentAI(tweaksOnly), std::nullopt);
    ASSERT_TRUE(currentAI(lock));
    // A choice is pending when it differs from the installed lock. Off with writing-tools kept
    // equals the lock, so nothing is pending, while off with nothing kept differs from it. Leaving
    // the features on is pending only against an existing lock.
    struct Case {
        bool aiOff;
        std::set<std::string> kept;
        const Profile::Installed* installed;
        bool pending;
    };
    const Case cases[] = {
        {true, {}, &none, true},
        {true, {"writing-tools"}, &none, true},
        {false, {}, &none, false},
        {false, {"writing-tools"}, &lock, true},
        {true, {"writing-tools"}, &lock, false},
        {true, {}, &lock, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(aiPending(c.aiOff, c.kept, currentAI(*c.installed)), c.pending)
            << c.aiOff << " " << c.kept.size() << " " << c.installed->on;
    }
}

TEST(ControlsRules, BusyAndUpdateGates) {
    // The two gates are not opposites. A finished screen, an open review and one pending change
    // are not busy, yet each holds an update back, and only the idle row allows one.
    struct Case {
        const char* name;
        Activity activity;
        bool busy, update;
    };
    const Case cases[] = {
        {"idle", {}, false, true},
        {"working", {.working = true}, true, false},
        {"approving", {.approving = true}, true, false},
        {"finished on screen", {.finished = true}, false, false},
        {"cleaning", {.cleaning = true}, true, false},
        {"switching", {.backgroundBusy = true}, true, false},
        {"scanning", {.scanning = true}, true, false},
        {"reviewing", {.reviewing = true}, false, false},
        {"one pending", {.pendingCount = 1}, false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(isBusy(c.activity), c.busy) << c.name;
        EXPECT_EQ(allowsUpdateInstallation(c.activity), c.update) << c.name;
    }
}

TEST(ControlsRules, ExclusionComparesWholeFolders) {
    // The rule works in both directions: a path touches an exclusion when it lies inside it and
    // also when it contains it, since acting on /a would reach /a/b. Whole folder names are
    // compared, so /a/bc has nothing to do with /a/b.
    struct Case {
        const char* path;
        const char* excluded;
        bool touches;
    };
    const Case cases[] = {
        {"/a/b", "/a/b", true},
        {"/a/b/c", "/a/b", true},
        {"/a", "/a/b", true},
        {"/a/bc", "/a/b", false},
        {"/a/b", "/a/bc", false},
        {"/a/b/c", "/a/b/", true},     // a trailing "/" is dropped
        {"/a/b/", "/a/b", true},
        {"/a/bc", "/a/b/", false},
        {"/A/b", "/a/b", false},       // case counts
        {"/x/caf\xC3\xA9/y", "/x/cafe\xCC\x81", true},  // NFC and NFD spellings
        {"/anything", "/", true},
        {"/a/b", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(touches(c.path, c.excluded), c.touches) << c.path << " vs " << c.excluded;
    }
    StorageItem item;
    item.paths = {"/home/me/.cache/a", "/home/me/.cache/b"};
    // One match is enough. Here the second path meets the second exclusion, whose trailing slash
    // makes no difference.
    EXPECT_TRUE(touchesAny(item, {"/elsewhere", "/home/me/.cache/b/"}));
    // The excluded name merely begins with the same letters as one of the paths.
    EXPECT_FALSE(touchesAny(item, {"/home/me/.cache/bb"}));
    EXPECT_FALSE(touchesAny(item, {}));
}

TEST(ControlsRules, SizesSaturateInsteadOfOverflowing) {
    constexpr auto max = std::numeric_limits<int64_t>::max();
    constexpr auto min = std::numeric_limits<int64_t>::min();
    EXPECT_EQ(saturatingAdd(max, 1), max);
    // The true sum would pass the limit by five, so it stops at the limit.
    EXPECT_EQ(saturatingAdd(max - 5, 10), max);
    // A size is never negative: a negative one counts as nothing.
    EXPECT_EQ(saturatingAdd(min, -1), 0);
    // The negative side counts as 0, which gives 0 + 3 = 3 and not -2.
    EXPECT_EQ(saturatingAdd(-5, 3), 3);
    EXPECT_EQ(saturatingAdd(2, 3), 5);
    std::map<std::string, int64_t> bytes;
    // Giving each set the largest size makes any plain addition of two of them overflow, which is
    // undefined for signed integers.
    for (const auto& set : Catalog::modelSets()) bytes[set.name] = max;
    EXPECT_EQ(modelSetsTotal(bytes), max);
    EXPECT_EQ(reviewModelsText({Catalog::modelSets()[0].name, Catalog::modelSets()[1].name}, bytes),
              "Delete the models, about " + Term::size(max));
}

TEST(ControlsRules, ModelSizeTexts) {
    const auto& sets = Catalog::modelSets();
    std::map<std::string, int64_t> all;
    // Each set gets an entry, so the total is a known 0, which is different from unknown.
    for (const auto& set : sets) all[set.name] = 0;
    EXPECT_EQ(modelSetsTotal(all), 0);
    EXPECT_EQ(overviewAIText(false, all, true, 0), "Off · 0 MB");
    // While a check is running the text shows only that, whatever the sizes and choices are.
    EXPECT_EQ(overviewAIText(true, all, true, 0), "Checking…");
    // Sets to remove with a known size of zero get a sentence of their own instead of a deletion
    // of 0 MB.
    EXPECT_EQ(reviewModelsText({sets[0].name, sets[1].name}, all),
              "Ask macOS to finish removing leftover model files");
    all[sets[0].name] = 650'000'000;
    all[sets[1].name] = 3'550'000'000;
    EXPECT_EQ(reviewModelsText({sets[0].name}, all), "Delete the models, about 650 MB");
    // The units are decimal: 650 MB and 3,550 MB make 4,200 MB, shown as 4.2 GB.
    EXPECT_EQ(reviewModelsText({sets[0].name, sets[1].name}, all), "Delete the models, about 4.2 GB");
    EXPECT_EQ(overviewAIText(false, all, false, 1), "1 features on · 4.2 GB");
    auto missing = all;
    missing.erase(sets[4].name);
    // A single missing size makes the whole total unknown, because a partial sum would understate
    // it.
    EXPECT_EQ(modelSetsTotal(missing), std::nullopt);
    EXPECT_EQ(overviewAIText(false, missing, true, 0), "Off · unknown model size");
    // The first set is still known to be 650 MB, but the text drops the size altogether rather
    // than quote half of it.
    EXPECT_EQ(reviewModelsText({sets[0].name, sets[4].name}, missing), "Delete the models");

    struct Row {
        std::optional<int64_t> bytes;
        const char* text;
    };
    // Unknown and zero are kept apart, and a negative size reads as none. One byte short of a
    // billion is still given in megabytes and rounds to 1000 MB; a full billion changes to
    // gigabytes with one decimal.
    for (const auto& row : {Row{std::nullopt, "Unknown"}, Row{0, "None"}, Row{-4, "None"},
                            Row{500'000, "1 MB"}, Row{999'999'999, "1000 MB"},
                            Row{1'000'000'000, "1.0 GB"}}) {
        EXPECT_EQ(modelSetSizeText(row.bytes), row.text);
    }
}

TEST(ControlsRules, CountsAndChoiceTexts) {
    EXPECT_EQ(pendingCountText(1), "1 change to apply");
    EXPECT_EQ(pendingCountText(3), "3 changes to apply");
    EXPECT_EQ(reviewAIChoiceText(true, 0), "Turn off every feature");
    EXPECT_EQ(reviewAIChoiceText(true, 1), "Turn off everything except 1 kept feature");
    EXPECT_EQ(reviewAIChoiceText(true, 3), "Turn off everything except 3 kept features");
    // The kept count plays no part once the features are turned back on.
    EXPECT_EQ(reviewAIChoiceText(false, 3),
              "Turn Apple Intelligence back on. macOS downloads its models again when a feature needs "
              "them.");
    EXPECT_EQ(overviewBackgroundText(0, 0), "None");
    EXPECT_EQ(overviewBackgroundText(4, 0), "4 configured");
    EXPECT_EQ(overviewBackgroundText(4, 2), "4, 2 turned off");
    EXPECT_EQ(stateNote(S::unsupported, {15, 0}), "Needs macOS 15.0 or newer.");
    EXPECT_EQ(stateNote(S::applied, {15, 0}), std::nullopt);
    // A state not yet read shows as checking while the check runs. A check that has ended without
    // an answer gives the Unknown text on the next line.
    EXPECT_EQ(featureStateText(std::nullopt, true), "Checking…");
    EXPECT_EQ(featureStateText(FeatureState::unknown, false), "Unknown");
    EXPECT_EQ(featureStateText(FeatureState::lockedOff, false), "Off, locked by Zizarer");
    EXPECT_EQ(freedText(std::nullopt), std::nullopt);
    // Zero bytes freed gives no text at all, just like an unknown amount.
    EXPECT_EQ(freedText(0), std::nullopt);
    // A single byte is shown as 1 MB, so a small amount never looks like nothing. Only the start
    // is compared, up to the space after the unit, which leaves the rest of the sentence free to
    // change.
    EXPECT_EQ(freedText(1)->substr(0, 13), "Deleted 1 MB ");
    EXPECT_EQ(freedText(1'500'000'000)->substr(0, 15), "Deleted 1.5 GB ");
}

TEST(ControlsRules, StorageTexts) {
    StorageItem snapshots;
    snapshots.kind = StorageItem::Kind::snapshots;
    snapshots.count = 1;
    snapshots.bytes = 5'000'000'000;
    // For snapshots the count is shown and the 5 GB set above is left out.
    EXPECT_EQ(storageItemSizeText(snapshots), "1 snapshot");
    snapshots.count = 3;
    EXPECT_EQ(storageItemSizeText(snapshots), "3 snapshots");
    StorageItem files;
    files.bytes = 2'000'000;
    EXPECT_EQ(storageItemSizeText(files), "2 MB");
    EXPECT_EQ(reviewPathsTitle(1), "Review 1 selected path");
    EXPECT_EQ(reviewPathsTitle(2), "Review 2 selected paths");
    EXPECT_EQ(storageCleanConfirmation(2'000'000, {}, true),
              "About 2 MB. Items only an administrator can move ask for your password.");
    // Names are joined with "and" throughout, without commas. The sentence about them is added
    // only when there are such items, as the shorter text above shows.
    EXPECT_EQ(storageCleanConfirmation(2'000'000, {"A", "B", "C"}, true),
              "About 2 MB. Items only an administrator can move ask for your password. A and B and C "
              "are deleted right away, not moved to the Trash.");
    // Linux asks for no password: another account's files stay.
    EXPECT_EQ(storageCleanConfirmation(2'000'000, {}, false),
              "About 2 MB. Files that belong to another account stay where they are.");
}

TEST(ControlsRules, CleanMessage) {
    struct Case {
        // The fields run in this order: problems, bytes moved, names deleted, then the number of
        // items that stayed and a last figure. That last figure, 9 in two rows, does not appear in
        // the message.
        CleanResult outcome;
        const char* message;
    };
    const Case cases[] = {
        {{}, ""},
        {{{}, 2'000'000, {}, 0, 0}, "Moved 2 MB to the Trash. Empty the Trash to free the space."},
        {{{}, 0, {"Simulators"}, 0, 0}, "Deleted Simulators."},
        {{{}, 0, {"A", "B", "C"}, 0, 0}, "Deleted A and B and C."},
        {{{}, 0, {}, 1, 9}, " 1 item Linux protects stayed where it was."},
        {{{}, 0, {}, 2, 9}, " 2 items Linux protects stayed where they were."},
        {{{}, 1'500'000'000, {"Local snapshots"}, 1, 0},
         "Moved 1.5 GB to the Trash. Empty the Trash to free the space. Deleted Local snapshots. 1 "
         "item Linux protects stayed where it was."},
        {{{"First.", "Second."}, 0, {}, 0, 0}, "\nFirst.\nSecond."},
    };
    // The parts are appended one after another, each bringing its own separator. When no moved or
    // deleted part comes first, the text therefore begins with a space, or with a line break
    // before a problem.
    for (const auto& c : cases) EXPECT_EQ(cleanMessage(c.outcome), c.message);
}

TEST(ControlsRules, BackgroundConfirmationAndChangeTitles) {
    BackgroundItem updater;
    updater.label = "com.example.updater";
    updater.program = "/opt/Example.app/Contents/MacOS/ExampleUpdate";
    updater.system = true;
    // The sentence about updates stopping depends on this, so the test ends here if the item is
    // not recognised as an updater.
    ASSERT_TRUE(updater.isUpdater());
    EXPECT_EQ(backgroundConfirmation(updater, true),
              "Example · com.example.updater\n/opt/Example.app/Contents/MacOS/ExampleUpdate\n"
              "Automatic updates for this app will stop. This changes the item for all users and "
              "requires administrator approval.");
    // Switching on drops the sentence about updates but keeps the one about administrator
    // approval, because that follows from the item being a system one and not from the direction.
    EXPECT_EQ(backgroundConfirmation(updater, false),
              "Example · com.example.updater\n/opt/Example.app/Contents/MacOS/ExampleUpdate\n"
              "This item can start running again. This changes the item for all users and requires "
              "administrator approval.");
    BackgroundItem helper;
    helper.label = "org.example.sync";
    helper.program = "/usr/bin/syncer";
    helper.name = "Syncer";
    // The warning is taken from the item itself, so its wording is not pinned here. This item
    // belongs to the user, and no approval sentence follows.
    EXPECT_EQ(backgroundConfirmation(helper, true),
              "Syncer · org.example.sync\n/usr/bin/syncer\n" + *helper.warning());
    // A system-wide autostart entry starts for everyone; the switch is this
    // user's alone and needs no password.
    auto shared = helper;
    // This flag is separate from the system flag used for the updater, which is why the text
    // speaks of a change for this user only and asks for no approval.
    shared.systemWide = true;
    EXPECT_EQ(backgroundConfirmation(shared, false),
              "Syncer · org.example.sync\n/usr/bin/syncer\nThis item can start running again. It starts for all "
              "users; this changes it only for you.");

    const std::vector<BackgroundItem> items{helper, updater};
    EXPECT_EQ(changeTitle("background:gui/org.example.sync", items), "Background item: Syncer");
    // The id carries a domain and a label. This one finds the updater because that item is a
    // system one.
    EXPECT_EQ(changeTitle("background:system/com.example.updater", items), "Background item: Example");
    const auto& first = Tweaks::all().front();
    // An id from the tweak catalogue gets the tweak's own title; the background items have no
    // bearing on it.
    EXPECT_EQ(changeTitle(first.id, items), first.title);
}

// An entry whose item is not listed (its definition has gone, or it is an
// all-users item of another domain) is still named, never shown as its raw
// id: by the name its switch-off wrote down, else by its label. The line
// under the title names the entry's file on an autostart system.
TEST(ControlsRules, UndoEntriesAreNamedWithoutTheirItem) {
    BackgroundItem helper;
    helper.label = "org.example.sync";
    helper.program = "/usr/bin/syncer";
    helper.name = "Syncer";
    const std::vector<BackgroundItem> items{helper};
    // The recorded desktop entry text sits in the third argument here and in the fourth for the
    // next one. Its Name line has to be found in either place.
    const auto hiding = Previous::background(false, std::nullopt,
                                             "[Desktop Entry]\nType=Application\nName=Chat\nHidden=true\n");
    const auto replaced = Previous::background(false, "/opt/chat/chat.desktop", std::nullopt,
                                               "[Desktop Entry]\nType=Application\nName=Chat Client\nExec=chat\n"
                                               "Hidden=true\n");
    // The recorded text has no Name line, so the title has to fall back to the label.
    const auto nameless = Previous::background(false, std::nullopt, "[Desktop Entry]\nHidden=true\n");
    // Only the earlier state was recorded, with no text to take a name from.
    const auto plain = Previous::background(true);
    struct Case {
        const char* id;
        // Null when there is no undo record to consult at all.
        const Previous* recorded;
        const char* title;
        const char* detail;        // autostart
        const char* launchdDetail;
    } cases[] = {
        {"background:gui/chat-client", &hiding, "Background item: Chat", "chat-client.desktop", "chat-client"},
        {"background:gui/chat-client", &replaced, "Background item: Chat Client", "chat-client.desktop",
         "chat-client"},
        {"background:gui/chat-client", &nameless, "Background item: chat-client", "chat-client.desktop",
         "chat-client"},
        {"background:gui/chat-client", &plain, "Background item: chat-client", "chat-client.desktop", "chat-client"},
        {"background:gui/chat-client", nullptr, "Background item: chat-client", "chat-client.desktop",
         "chat-client"},
        // Listed: the item's owner wins over what was written down.
        {"background:gui/org.example.sync", &hiding, "Background item: Syncer", "org.example.sync.desktop",
         "org.example.sync"},
        {"background:system/org.example.sync", nullptr, "Background item: org.example.sync",
         "org.example.sync.desktop", "org.example.sync"},
        // Not a background id: unchanged.
        {"background:gui/", nullptr, "background:gui/", "background:gui/", "background:gui/"},
        {"pref:com.example/Key", nullptr, "pref:com.example/Key", "pref:com.example/Key", "pref:com.example/Key"},
    };
    for (const auto& c : cases) {
        // A listed item is matched by domain as well as label. The helper is a gui item, so the
        // gui id gives Syncer, while the system id with the same label gives only the label.
        EXPECT_EQ(changeTitle(c.id, items, c.recorded), c.title) << c.id;
        // On an autostart system the detail is a file name, the label with .desktop added. With
        // false it is the bare label, and an id that names no background item comes back unchanged
        // either way.
        EXPECT_EQ(changeDetail(c.id, true), c.detail) << c.id;
        EXPECT_EQ(changeDetail(c.id, false), c.launchdDetail) << c.id;
    }
}

}  // namespace
}  // namespace mactools::rules
