// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include "mactools/BinaryPlist.h"
#include "mactools/LinuxMacPlatform.h"
#include "mactools/Plan.h"
#include "support/FaultyFileLayer.h"
#include "support/MacFixture.h"

namespace mactools {
namespace {

using test::obj;

// Drives the engine against a sample Mac laid out in a folder, from reading states through
// planning and applying to undoing. The usual path is a snapshot, a state for each tweak, a plan
// made from both, runLocal to carry it out and revertAll to take it back, with the journal on disk
// linking the last two. Other tests call apply, revert or the service methods directly and hand
// them a journal held in memory, which shows exactly what gets recorded. Profiles are installed
// and removed in separate calls, outside runLocal and revertAll.
std::vector<std::string> dockIds(Engine& engine) {
    std::vector<std::string> ids;
    for (const auto& tile : engine.dockTiles()) ids.push_back(*tile.find("tile-data")->find("bundle-identifier")->string());
    return ids;
}

// Builds the least a tile needs here: dockIds dereferences both nested lookups without a check, so
// a tile lacking either level would break it.
PlistObject tile(const std::string& id) {
    return obj(PlistObject::Dictionary{{"tile-data", obj(PlistObject::Dictionary{{"bundle-identifier", obj(id)}})}});
}

// Replaces the whole array, so the order of ids becomes the order in the Dock and earlier tiles
// are gone.
void setDock(FolderMacPlatform& mac, const std::vector<std::string>& ids) {
    PlistObject::Array tiles;
    for (const auto& id : ids) tiles.push_back(tile(id));
    mac.writeUser("com.apple.dock", "persistent-apps", false, obj(std::move(tiles)));
}

// Judges all tweaks from one snapshot, so the states belong to the same moment. Being a map by id,
// two results can be compared with a single ==.
std::map<std::string, TweakState> states(Engine& engine) {
    auto snapshot = engine.snapshot();
    std::map<std::string, TweakState> out;
    for (const auto& t : Tweaks::all()) out[t.id] = engine.state(snapshot, t);
    return out;
}

TEST(Snapshot, DisabledListingParse) {
    // Both "disabled" and "true" count as disabled, and the quotes around a label are optional.
    // The enabled label, the line without an arrow and the line with two arrows are dropped
    // without failing the rest of the listing.
    auto labels = Engine::parseDisabled(
        "disabled services = {\n\t\"com.a\" => disabled\n\tcom.b => true\n\t\"com.c\" => enabled\n"
        "\tbad line\n\t\"x\" => disabled => y\n}\n");
    EXPECT_EQ(labels, (std::set<std::string>{"com.a", "com.b"}));
}

TEST(Snapshot, StatesOnTheSampleMacAndOnLinux) {
    test::SampleMac sample;
    auto s = states(sample.engine);
    EXPECT_EQ(s["analytics"], TweakState::notApplied);
    EXPECT_EQ(s["file-extensions"], TweakState::notApplied);
    EXPECT_EQ(s["network-ds-store"], TweakState::notApplied);
    EXPECT_EQ(s["dock-apple-apps"], TweakState::notApplied);
    EXPECT_EQ(s["music-launches"], TweakState::notApplied);
    EXPECT_EQ(s["iphone-mirroring"], TweakState::notApplied);

    LinuxMacPlatform linux;
    Engine onLinux(linux);
    for (const auto& [id, state] : states(onLinux)) EXPECT_EQ(state, TweakState::unsupported) << id;
    // The preset is empty for this system version too, so choosing it on Linux selects nothing.
    EXPECT_TRUE(Tweaks::preset(Preset::privacy, linux.systemVersion()).empty());
}

TEST(Snapshot, ManagedPartialAndVersionRules) {
    test::SampleMac sample;
    auto& mac = sample.mac;
    auto state = mac.state();
    // The state is edited in a copy and takes effect only once setState hands it back. At 14.6
    // iphone-mirroring becomes unsupported while analytics keeps its state, so the version is
    // judged per tweak.
    state["version"] = "14.6";
    mac.setState(state);
    auto s = states(sample.engine);
    EXPECT_EQ(s["iphone-mirroring"], TweakState::unsupported);
    EXPECT_EQ(s["analytics"], TweakState::notApplied);

    // A restriction forced by someone else's profile is managed, even at the wanted value.
    sample.folder.write("Library/Managed Preferences/com.apple.applicationaccess.plist",
                        "<plist><dict><key>allowDiagnosticSubmission</key><false/>"
                        "<key>allowGameCenter</key><integer>0</integer>"
                        "<key>allowMusicService</key><real>0</real></dict></plist>");
    // A pref change whose key is forced is managed whoever forces it.
    sample.folder.write("Library/Managed Preferences/com.apple.finder.plist",
                        "<plist><dict><key>ShowPathbar</key><true/></dict></plist>");
    // Only one desktop-widgets setting gets its wanted value here, which is why the tweak is
    // expected to be partial and not applied.
    mac.writeUser("com.apple.WindowManager", "StandardHideWidgets", false, obj(true));
    s = states(sample.engine);
    EXPECT_EQ(s["analytics"], TweakState::managed);
    EXPECT_EQ(s["path-bar"], TweakState::managed);
    EXPECT_EQ(s["desktop-widgets"], TweakState::partial);

    // The own profile carrying the tweak: not managed, judged by its value
    // (integer 0 counts as off, a real 0.0 does not).
    auto snapshot = sample.engine.snapshot();
    // Only the snapshot is edited; the forced files stay on disk as written. The same forced false
    // that made analytics managed above now makes it applied, because the snapshot lists the tweak
    // as carried by the own profile.
    snapshot.profile = {true, false, {}, {"analytics", "game-center", "music-classic"}};
    EXPECT_EQ(sample.engine.state(snapshot, *Tweaks::tweak("analytics")), TweakState::applied);
    EXPECT_EQ(sample.engine.state(snapshot, *Tweaks::tweak("game-center")), TweakState::applied);
    EXPECT_EQ(sample.engine.state(snapshot, *Tweaks::tweak("music-classic")), TweakState::notApplied);
}

TEST(Snapshot, MusicLaunchStates) {
    test::SampleMac sample;
    auto label = MusicLaunch::label(sample.mac);
    // musicState takes the disabled labels as an argument, so the cases below vary that set
    // without disabling anything on the fake Mac. Whether the label is loaded is still asked of
    // the fake, hence the bootout between the first two checks.
    auto& engine = sample.engine;
    // Loaded (print answers 0) while disabled: partial; no longer loaded: applied.
    EXPECT_EQ(engine.musicState({label}), TweakState::partial);
    sample.mac.launchctl({"bootout", "gui/501/" + label});
    EXPECT_EQ(engine.musicState({label}), TweakState::applied);
    // A disabled label of another Music version does not stop the installed one, so it counts as
    // partial and not as applied.
    EXPECT_EQ(engine.musicState({"application.com.apple.Music.1.2"}), TweakState::partial);
    EXPECT_EQ(engine.musicState({}), TweakState::notApplied);
    // With the app gone, a Music label left disabled still gives partial, so the leftover stays
    // visible as something to undo.
    std::filesystem::remove_all(sample.folder.path("System/Applications/Music.app"));
    EXPECT_EQ(engine.musicState({"application.com.apple.Music.1.2"}), TweakState::partial);
}

TEST(Plan, ListsAndProfile) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    auto snapshot = engine.snapshot();
    // A fixed table stands in for the engine's own judgement, so the plan depends on these five
    // states alone; an id not listed counts as not applied.
    std::map<std::string, TweakState> fixed{{"file-extensions", TweakState::applied},
                                            {"path-bar", TweakState::partial},
                                            {"status-bar", TweakState::partial},
                                            {"analytics", TweakState::managed},
                                            {"game-center", TweakState::partial}};
    auto state = [&](const Tweak& t) {
        auto it = fixed.find(t.id);
        return it == fixed.end() ? TweakState::notApplied : it->second;
    };
    // Of the four wanted tweaks, file-extensions is already applied and analytics is managed, so
    // two remain to apply. status-bar is partial and named for reverting, so it is reverted.
    // path-bar and game-center are partial too, but nobody asked about them, and they are left
    // alone.
    auto plan = Plan::make(engine, {"file-extensions", "hidden-files", "analytics", "personalized-ads"},
                           std::nullopt, {"status-bar"}, snapshot, state);
    auto ids = [](const std::vector<Tweak>& list) {
        std::vector<std::string> out;
        for (const auto& t : list) out.push_back(t.id);
        return out;
    };
    // The expected order is neither that of the call nor alphabetical: the plan puts its tweaks in
    // an order of its own.
    EXPECT_EQ(ids(plan.apply), (std::vector<std::string>{"personalized-ads", "hidden-files"}));
    EXPECT_EQ(ids(plan.revert), (std::vector<std::string>{"status-bar"}));
    ASSERT_TRUE(plan.profile);
    // hidden-files is applied but not part of the profile, so a tweak in plan.apply need not be in
    // the profile. The managed analytics is in neither.
    EXPECT_EQ(plan.profile->tweaks, (std::set<std::string>{"personalized-ads"}));
    EXPECT_TRUE(plan.models.empty());

    // Nothing wanted, nothing installed: no profile.
    EXPECT_FALSE(Plan::make(engine, {}, std::nullopt, {}, snapshot, state).profile);

    // Locking AI with everything off lists the sets still on the disk.
    auto locked = Plan::make(engine, {}, std::set<std::string>{}, {}, snapshot, state);
    ASSERT_TRUE(locked.profile);
    // In the second argument, an empty set means a lock that keeps nothing, whereas nullopt means
    // no lock at all. Only the former lists model sets.
    EXPECT_EQ(locked.models, (std::vector<std::string>{"com.apple.modelcatalog", "com.apple.MobileAsset.UAF.FM.Visual"}));
    // Installed lock keeping A with the same choice: nothing to do.
    snapshot.profile = {true, true, {"genmoji"}, {}};
    auto same = Plan::make(engine, {}, std::set<std::string>{"genmoji"}, {}, snapshot, state);
    EXPECT_FALSE(same.profile);
    // The same arguments gave no profile when nothing was installed. With a lock in the snapshot,
    // nullopt asks for its removal, which takes a new profile with ai off and leaves the models
    // alone.
    auto unlocked = Plan::make(engine, {}, std::nullopt, {}, snapshot, state);
    ASSERT_TRUE(unlocked.profile);
    EXPECT_FALSE(unlocked.profile->ai);
    EXPECT_TRUE(unlocked.models.empty());
}

TEST(Engine, EndToEndApplyProfileAndUndoEverything) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    auto& mac = sample.mac;
    auto before = states(engine);
    auto dockBefore = dockIds(engine);
    std::set<std::string> wanted{"file-extensions", "dock-recents", "media-keys", "dock-apple-apps",
                                 "show-library", "music-launches", "analytics", "network-ds-store"};
    // The wanted set mixes preferences, the Dock, services, the Library folder and profile tweaks,
    // so one run passes through the different kinds of change and their undo.
    auto plan = Plan::make(engine, wanted, std::nullopt, {}, engine.snapshot());
    EXPECT_EQ(plan.apply.size(), wanted.size());
    EXPECT_EQ(engine.runLocal(plan), std::vector<std::string>{});
    ASSERT_TRUE(plan.profile);
    // runLocal does not install the profile; the plan only carries its contents. States are read
    // after both steps, since the profile tweaks count as applied only once it is in place.
    mac.installProfile(Profile::data(*plan.profile));
    auto after = states(engine);
    for (const auto& id : wanted) EXPECT_EQ(after[id], TweakState::applied) << id;
    EXPECT_EQ(dockIds(engine), (std::vector<std::string>{"com.apple.Safari", "com.apple.mail", "com.apple.Terminal"}));
    auto restarts = mac.state()["restarts"].get<std::vector<std::string>>();
    // Two of the wanted tweaks, dock-recents and dock-apple-apps, change the Dock, yet it is
    // restarted once: restarts are gathered over the run.
    EXPECT_EQ(restarts, (std::vector<std::string>{"Dock", "Finder"}));
    EXPECT_TRUE(Profile::matches(mac, *plan.profile));

    // A second plan with nothing new changes nothing.
    auto again = Plan::make(engine, wanted, std::nullopt, {}, engine.snapshot());
    EXPECT_TRUE(again.apply.empty());
    EXPECT_FALSE(again.profile);

    // Undoing the journal does not take the profile away, so it is removed separately before the
    // states are compared with those at the start.
    EXPECT_EQ(engine.revertAll(), std::vector<std::string>{});
    mac.removeProfile();
    EXPECT_EQ(states(engine), before);
    EXPECT_EQ(dockIds(engine), dockBefore);
    // A key that had a value gets that value back, here false and true, while
    // DSDontWriteNetworkStores, which was absent, must be absent again and not merely false.
    EXPECT_EQ(*sample.pref("NSGlobalDomain", "AppleShowAllExtensions"), obj(false));
    EXPECT_EQ(*sample.pref("com.apple.dock", "show-recents"), obj(true));
    EXPECT_FALSE(sample.pref("com.apple.desktopservices", "DSDontWriteNetworkStores"));
    EXPECT_TRUE(engine.disabledServices().empty());
    // Lifting the disabled flag is not enough: print answers 0 only when the service is loaded
    // again.
    EXPECT_EQ(mac.launchctl({"print", "gui/501/com.apple.rcd"}).status, 0);
    EXPECT_TRUE(engine.loadJournal().entries.empty());
}

TEST(Engine, FirstRecordedValueSurvivesRepeatedApplies) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    const Tweak& tweak = *Tweaks::tweak("file-extensions");
    Plan plan;
    plan.apply = {tweak};
    EXPECT_TRUE(engine.runLocal(plan).empty());
    // Puts 7 in place between two applies. The second run finds a 7, but the entry must keep the
    // false seen first, or undo would bring back the 7. The write names .GlobalPreferences while
    // the journal and the later read say NSGlobalDomain: both mean the same domain.
    sample.mac.writeUser(".GlobalPreferences", "AppleShowAllExtensions", false, obj(int64_t(7)));
    EXPECT_TRUE(engine.runLocal(plan).empty());
    auto journal = engine.loadJournal();
    EXPECT_EQ(journal.entries.at("pref:NSGlobalDomain:AppleShowAllExtensions").previous,
              Previous::pref(PlistValue::boolean(false)));
    EXPECT_TRUE(engine.revertAll().empty());
    EXPECT_EQ(*sample.pref("NSGlobalDomain", "AppleShowAllExtensions"), obj(false));
}

TEST(Engine, RevertWithoutEntryDeletesTheKeyAndForcedValueReportsNoChange) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    Journal journal;
    // With an empty journal there is no earlier value to put back, so the key is deleted, even
    // though the sample started with false.
    engine.revert(*Tweaks::tweak("file-extensions"), journal);
    EXPECT_FALSE(sample.pref("NSGlobalDomain", "AppleShowAllExtensions"));

    sample.folder.write("Library/Managed Preferences/com.apple.finder.plist",
                        "<plist><dict><key>ShowStatusBar</key><false/></dict></plist>");
    Plan plan;
    plan.apply = {*Tweaks::tweak("status-bar")};
    // The forced false hides whatever is written to the user's own preferences, so reading the key
    // back shows no change and the run reports it.
    EXPECT_EQ(engine.runLocal(plan),
              std::vector<std::string>{"Show the status bar: com.apple.finder ShowStatusBar did not change"});
    // The entry stays although the change had no visible effect, so a later undo still covers the
    // written key.
    EXPECT_TRUE(engine.loadJournal().entries.count("pref:com.apple.finder:ShowStatusBar"));
}

TEST(Engine, SaveFailureStopsTheTweakAndEveryLaterChange) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    // Renames fail as if the disk were full, so a save cannot put its new journal in place.
    test::RenameFails<ENOSPC> layer;
    sample.mac.setFileLayer(&layer);
    Plan plan;
    plan.apply = {*Tweaks::tweak("smart-punctuation"), *Tweaks::tweak("show-library")};
    auto problems = engine.runLocal(plan);
    // Two problems come from the tweaks, one each, and the third, without a title, from the run
    // itself.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_TRUE(problems[0].starts_with("Turn off smart quotes and dashes: Could not save the undo journal: "));
    EXPECT_TRUE(problems[0].ends_with(". No further changes will be made."));
    EXPECT_TRUE(problems[1].starts_with("Show the Library folder: Could not save the undo journal: "));
    EXPECT_TRUE(problems[2].starts_with("Could not save the undo journal: "));
    // Neither setting has changed: a change waits for its journal entry to be saved, so a failed
    // save leaves nothing that undo would not know of.
    EXPECT_FALSE(sample.pref("NSGlobalDomain", "NSAutomaticQuoteSubstitutionEnabled"));
    EXPECT_EQ(sample.mac.libraryHidden(), true);
}

TEST(Engine, ServicesRecordWhatWasAlreadyDisabled) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    // Disabled before the tweak runs, so the entry records true. Restoring then drops the entry
    // but leaves the service disabled, since that is how it was found.
    sample.mac.launchctl({"disable", "gui/501/com.apple.rcd"});
    Journal journal;
    EXPECT_TRUE(engine.disableService("com.apple.rcd", "media-keys", journal).empty());
    EXPECT_EQ(journal.entries.at("service:com.apple.rcd").previous, Previous::service(true));
    EXPECT_TRUE(engine.restoreService("com.apple.rcd", journal).empty());
    EXPECT_TRUE(journal.entries.empty());
    EXPECT_TRUE(engine.disabledServices().count("com.apple.rcd"));
    // Not loaded: disable works, print fails, no bootout, no problem.
    Journal other;
    EXPECT_TRUE(engine.disableService("com.other", "x", other).empty());
    // Restoring with no entry enables all the same; an agent in
    // /System/Library/LaunchAgents that is not loaded is started.
    EXPECT_TRUE(engine.restoreService("com.apple.rcd", other).empty());
    EXPECT_FALSE(engine.disabledServices().count("com.apple.rcd"));
}

TEST(Engine, DockRemovalAndRestoration) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    // The ids to remove also form the journal key, here dock:B,D, so another list of ids would be
    // recorded under another key.
    Tweak tweak{"t", TweakGroup::apps, "T", "", std::nullopt, {Change::dockRemove({"B", "D"})}, {}, {}, {14, 0}};
    setDock(sample.mac, {"A", "B", "C", "D"});
    Journal journal;
    EXPECT_TRUE(engine.apply(tweak, journal).empty());
    EXPECT_EQ(dockIds(engine), (std::vector<std::string>{"A", "C"}));
    const auto& tiles = journal.entries.at("dock:B,D").previous.tiles;
    ASSERT_EQ(tiles.size(), 2u);
    // Indices are positions before anything was removed: D is recorded at 3, not at the 2 it would
    // have once B was gone. Each tile is kept whole as a binary plist, so it can go back as it
    // was.
    EXPECT_EQ(tiles[0].index, 1);
    EXPECT_EQ(tiles[1].index, 3);
    EXPECT_EQ(*BinaryPlist::decode(tiles[0].plist), tile("B"));

    // Reverts a copy, since a revert uses up the entry and the same record is needed for several
    // Docks.
    auto restoreInto = [&](std::vector<std::string> dock) {
        setDock(sample.mac, dock);
        Journal copy = journal;
        engine.revert(tweak, copy);
        EXPECT_FALSE(copy.entries.count("dock:B,D"));
        return dockIds(engine);
    };
    // Into A, C, tile B goes in at 1 and D at 3, giving A, B, C, D. Into A alone, B again goes to
    // 1, but D's index 3 lies past the end, so it is appended. Into A, B, C, the B already there
    // is not added twice and only D goes in.
    EXPECT_EQ(restoreInto({"A", "C"}), (std::vector<std::string>{"A", "B", "C", "D"}));
    EXPECT_EQ(restoreInto({"A"}), (std::vector<std::string>{"A", "B", "D"}));
    EXPECT_EQ(restoreInto({"A", "B", "C"}), (std::vector<std::string>{"A", "B", "C", "D"}));

    // Twice with B put back by hand between: both removals are recorded, and
    // B still goes back only once.
    setDock(sample.mac, {"A", "C", "B"});
    EXPECT_TRUE(engine.apply(tweak, journal).empty());
    // The first run recorded B at 1 and D at 3; this one adds B at 2. On restoring, B lands at 1,
    // so its earliest recorded place wins.
    EXPECT_EQ(journal.entries.at("dock:B,D").previous.tiles.size(), 3u);
    EXPECT_EQ(restoreInto({"A", "C"}), (std::vector<std::string>{"A", "B", "C", "D"}));

    // Apps not in the Dock: nothing recorded, the Dock not written.
    Journal empty;
    setDock(sample.mac, {"A"});
    EXPECT_TRUE(engine.apply(tweak, empty).empty());
    EXPECT_TRUE(empty.entries.empty());
}

TEST(Engine, RecordedMusicLabels) {
    Journal journal;
    // Only 9.9 and 1.2 qualify, whichever way their services stood before. 5.5 belongs to another
    // tweak, com.apple.rcd is no Music label, and 3.3 holds a Library record instead of a service
    // one. The result comes sorted, not in the order of insertion.
    journal.entries["service:application.com.apple.Music.9.9"] = {"music-launches", 0, Previous::service(false)};
    journal.entries["service:application.com.apple.Music.1.2"] = {"music-launches", 0, Previous::service(true)};
    journal.entries["service:application.com.apple.Music.5.5"] = {"other", 0, Previous::service(false)};
    journal.entries["service:com.apple.rcd"] = {"music-launches", 0, Previous::service(false)};
    journal.entries["service:application.com.apple.Music.3.3"] = {"music-launches", 0, Previous::hidden(false)};
    EXPECT_EQ(Engine::recordedMusicLabels("music-launches", journal),
              (std::vector<std::string>{"application.com.apple.Music.1.2", "application.com.apple.Music.9.9"}));
}

TEST(Engine, UndoEverythingKeepsUnknownEntriesAndOrdersIds) {
    test::SampleMac sample;
    auto& engine = sample.engine;
    Journal journal;
    journal.entries["mystery"] = {"not-a-tweak", 0, Previous::hidden(true)};
    journal.entries["library"] = {"show-library", 0, Previous::hidden(true)};
    journal.entries["background:gui/gone"] = {"background:gui/gone", 0, Previous::background(false)};
    ASSERT_TRUE(engine.save(journal));
    // Shows the folder first, so that undoing the library entry has something to change back.
    sample.mac.setLibraryHidden(false);
    // Only the background item is reported. The mystery entry stays in the journal without a
    // message, and neither of the two keeps the library entry from being undone.
    EXPECT_EQ(engine.revertAll(),
              std::vector<std::string>{"The background item background:gui/gone is missing; its undo history was retained."});
    auto left = engine.loadJournal();
    EXPECT_TRUE(left.entries.count("mystery"));
    EXPECT_TRUE(left.entries.count("background:gui/gone"));
    EXPECT_FALSE(left.entries.count("library"));
    EXPECT_EQ(sample.mac.libraryHidden(), true);
}

}  // namespace
}  // namespace mactools
