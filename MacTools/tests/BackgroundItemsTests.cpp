// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>

#include "diskcore/foundation/Date.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "mactools/BackgroundItems.h"
#include "mactools/LinuxMacPlatform.h"
#include "support/AutostartHome.h"
#include "support/StoredFileFixtures.h"

namespace mactools {
namespace {

// An outer app bundle gives the owner's name before an inner one. Without a program the label is
// used: four parts give "tool", while two parts stay whole. For a shell with -c, a path as the
// script gives its file name, but "echo" leaves the shell's own name. "Update" counts in the label
// or the program, in capitals or not.
TEST(BackgroundItem, OwnerAndWarningRules) {
    struct Case {
        BackgroundItem item;
        std::string owner;
        bool updater;
    } cases[] = {
        {{"com.acme.agent", "", "/Applications/Outer.app/Contents/Library/LoginItems/Inner.app/Contents/MacOS/x", {}, false},
         "Outer", false},
        {{"com.acme.tool.agent", "", "", {}, false}, "tool", false},
        {{"short.label", "", "", {}, false}, "short.label", false},
        {{"com.acme.x", "", "/bin/sh", {"/bin/sh", "-c", "/opt/acme/run.sh"}, false}, "run.sh", false},
        {{"com.acme.x", "", "/bin/bash", {"/bin/bash", "-c", "echo"}, false}, "bash", false},
        {{"helper", "", "/usr/local/bin/helper", {}, false}, "helper", false},
        {{"com.acme.AutoUpdate", "", "/x/y", {}, false}, "y", true},
        {{"com.acme.x", "", "/opt/SoftwareUPDATER", {}, false}, "SoftwareUPDATER", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.item.owner(), c.owner) << c.item.label;
        EXPECT_EQ(c.item.isUpdater(), c.updater) << c.item.label;
        // The warning and the updater flag are opposites: each item has exactly one of them.
        EXPECT_EQ(c.item.warning().has_value(), !c.updater);
    }
    BackgroundItem helper{"helper.x.y", "", "/usr/bin/foo", {}, false};
    // The name in the warning is the owner, here taken from the program's file name and not from
    // the label.
    EXPECT_EQ(helper.warning(), "Not an updater. Turning it off can stop foo working.");
    EXPECT_EQ(helper.id(), "background:gui/helper.x.y");
}

TEST(BackgroundItems, ExecSplitting) {
    using V = std::vector<std::string>;
    // %U stands for files that a launcher would pass. Nothing is opened at login, so the code is
    // dropped and leaves no empty argument.
    EXPECT_EQ(BackgroundItems::splitExec("app --flag %U"), (V{"app", "--flag"}));
    // Quotes keep the space inside one argument, a backslash before a quote leaves just the quote,
    // and a doubled percent sign becomes a single one.
    EXPECT_EQ(BackgroundItems::splitExec("\"/opt/My App/run\" \"a \\\"b\\\"\" 100%%"),
              (V{"/opt/My App/run", "a \"b\"", "100%"}));
}

TEST(BackgroundItems, LaunchdItemsOnTheSampleMac) {
    test::SampleMac sample;
    BackgroundItems background(sample.engine);
    auto items = background.scan();
    std::vector<std::string> ids;
    for (const auto& i : items) ids.push_back(i.id());
    // The sample's two jobs with com.apple labels are missing from the list. Later steps pick
    // items by position, so this order matters to them: 0 is the updater, 1 the helper and 2 the
    // daemon.
    EXPECT_EQ(ids, (std::vector<std::string>{"background:gui/com.example.updater", "background:gui/com.vendor.helper",
                                             "background:system/com.vendor.daemon"}));
    EXPECT_EQ(items[1].owner(), "helper.sh");

    // The system daemon needs the password; cancelling leaves it on.
    auto state = sample.mac.state();
    state["adminCancel"] = true;
    sample.mac.setState(state);
    // The second argument true means switch off. The owner's own item needs no password and goes
    // off without a message, so both messages concern the daemon: the cancelled prompt, then the
    // state it was left in.
    EXPECT_EQ(background.set({items[0], items[2]}, true),
              (std::vector<std::string>{std::string(Shell::kCancelled), "com.vendor.daemon is still on"}));
    state = sample.mac.state();
    state["adminCancel"] = false;
    sample.mac.setState(state);
    EXPECT_TRUE(background.set({items[2]}, true).empty());
    EXPECT_TRUE(background.disabled("system").count("com.vendor.daemon"));
    auto journal = sample.engine.loadJournal();
    // previous records whether the item was disabled before the switch. false means it was on, so
    // undo has to enable it again.
    EXPECT_EQ(journal.entries.at("background:system/com.vendor.daemon").previous, Previous::background(false));

    // An item that changed since the review is refused whole.
    auto changed = items[1];
    // Only the program differs from what is installed, and the label still matches. That is enough
    // for a refusal, so set compares more than the name.
    changed.program = "/other";
    EXPECT_EQ(background.set({changed}, true), std::vector<std::string>{BackgroundItems::kChanged});

    // Undoes both earlier switches, the updater in gui/501 and the daemon in system, and leaves no
    // journal entries behind.
    EXPECT_TRUE(sample.engine.revertAll().empty());
    EXPECT_TRUE(background.disabled("gui/501").empty());
    EXPECT_TRUE(background.disabled("system").empty());
    EXPECT_TRUE(sample.engine.loadJournal().entries.empty());
}

using test::AutostartHome;

TEST(Autostart, EntriesAreListedAndSwitchedKeepingOtherLines) {
    AutostartHome home;
    // This entry is already off through the GNOME key and has a second group with its own Name and
    // Exec. Edits must stay in the first group and leave the comment and the second group alone.
    const std::string syncer =
        "# kept\n[Desktop Entry]\nType=Application\nName=Sync Tool\nExec=\"/opt/sync tool/bin/sync\" --quiet %U\n"
        "X-GNOME-Autostart-enabled=false\n\n[Desktop Action New]\nName=New\nExec=sync --new\n";
    home.folder.write("config/autostart/syncer.desktop", syncer);
    // None of the next three files may be listed: the tool's own entry, one with a line that is
    // not a key, and one whose key stands before any group.
    home.folder.write("config/autostart/zizarer.desktop", "[Desktop Entry]\nExec=zizarer\n");
    home.folder.write("config/autostart/broken.desktop", "[Desktop Entry]\nthis is not a key\nExec=x\n");
    home.folder.write("config/autostart/nogroup.desktop", "Exec=x\n");
    home.folder.write("target.desktop", "[Desktop Entry]\nName=Linked\nExec=/usr/bin/linked\n");
    // An absolute link to a file outside the autostart folder, so a write through the link would
    // show up in target.desktop.
    ASSERT_EQ(::symlink(home.folder.path("target.desktop").c_str(), home.folder.path("config/autostart/linked.desktop").c_str()), 0);

    auto items = home.background.scan();
    // Two of the five entries remain. They come in name order, and the checks below rely on linked
    // being 0 and syncer 1.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].label, "linked");
    EXPECT_EQ(items[1].label, "syncer");
    EXPECT_EQ(items[1].program, "/opt/sync tool/bin/sync");
    EXPECT_EQ(items[1].arguments, (std::vector<std::string>{"/opt/sync tool/bin/sync", "--quiet"}));
    EXPECT_EQ(items[1].owner(), "Sync Tool");
    // The GNOME key alone makes syncer count as disabled, before the tool has written anything.
    // The domain carries the real user id, as this platform reads it with getuid.
    EXPECT_EQ(home.background.disabled("gui/" + std::to_string(::getuid())), std::set<std::string>{"syncer"});

    EXPECT_TRUE(home.background.set(items, true).empty());
    auto off = home.folder.read("config/autostart/syncer.desktop");
    // Hidden=true goes after the last key of the first group and before the blank line. Placed at
    // the end of the file, it would belong to the action group and would not switch the entry off.
    EXPECT_NE(off.find("X-GNOME-Autostart-enabled=false\nHidden=true\n\n[Desktop Action New]\nName=New\nExec=sync --new\n"),
              std::string::npos);
    EXPECT_TRUE(off.starts_with("# kept\n[Desktop Entry]\n"));
    // The link was replaced by a file of our own; its target is untouched.
    EXPECT_FALSE(std::filesystem::is_symlink(home.folder.path("config/autostart/linked.desktop")));
    EXPECT_EQ(home.folder.read("target.desktop"), "[Desktop Entry]\nName=Linked\nExec=/usr/bin/linked\n");
    auto journal = home.engine.loadJournal();
    // true, because syncer was already off when it was switched, so undo must not turn it on.
    EXPECT_EQ(journal.entries.at("background:gui/syncer").previous, Previous::background(true));
    EXPECT_EQ(journal.entries.at("background:gui/linked").previous,
              Previous::background(false, home.folder.path("target.desktop"), std::nullopt,
                                   "[Desktop Entry]\nName=Linked\nExec=/usr/bin/linked\nHidden=true\n"))
        << "the link's target text and the file written in its place, for undo";

    // Scanned again because both files have changed, and set refuses an item that no longer
    // matches what is on disk.
    items = home.background.scan();
    EXPECT_TRUE(home.background.set(items, false).empty());
    auto on = home.folder.read("config/autostart/syncer.desktop");
    // Switching on must clear both switches, the added Hidden line and the GNOME key that was
    // there from the start, since either one would keep the entry off.
    EXPECT_EQ(on.find("Hidden="), std::string::npos);
    EXPECT_EQ(on.find("X-GNOME-Autostart-enabled=false"), std::string::npos);
    EXPECT_NE(on.find("[Desktop Action New]\nName=New\nExec=sync --new\n"), std::string::npos);
    EXPECT_TRUE(home.engine.loadJournal().entries.empty());
}

// Both entries are switched off, but only a was on before. Undo goes by the recorded state, so it
// turns a on again and leaves b as it was.
TEST(Autostart, UndoEverythingRestoresOnlyWhatWasOn) {
    AutostartHome home;
    home.folder.write("config/autostart/a.desktop", "[Desktop Entry]\nExec=/usr/bin/a\n");
    home.folder.write("config/autostart/b.desktop", "[Desktop Entry]\nExec=/usr/bin/b\nHidden=true\n");
    auto items = home.background.scan();
    EXPECT_TRUE(home.background.set(items, true).empty());
    EXPECT_TRUE(home.engine.revertAll().empty());
    // The whole text is compared, so the added line must be gone without leaving even a blank one.
    EXPECT_EQ(home.folder.read("config/autostart/a.desktop"), "[Desktop Entry]\nExec=/usr/bin/a\n");
    EXPECT_NE(home.folder.read("config/autostart/b.desktop").find("Hidden=true"), std::string::npos);
    EXPECT_TRUE(home.engine.loadJournal().entries.empty());
}

// Switching off writes a file of our own in place of a link (never through
// it); undo, and switching on, put the link back with its target text as it
// was, relative or not.
TEST(Autostart, UndoPutsBackTheLinkThatSwitchingOffReplaced) {
    struct Case {
        const char* name;
        bool undoEverything;  // else the switch itself is turned back on
        const char* hidden;   // the target's own switch
    };
    // The link must come back in both ways of undoing, and also when the target itself says
    // Hidden, where the entry was off from the start.
    for (const Case& c : {Case{"undo everything", true, ""}, Case{"switched on", false, ""},
                          Case{"already off in its target", true, "Hidden=true\n"}}) {
        SCOPED_TRACE(c.name);
        AutostartHome home;
        const std::string target =
            std::string("[Desktop Entry]\nName=Linked\nExec=/usr/bin/linked\n") + c.hidden;
        home.folder.write("config/shared/linked.desktop", target);
        // Makes the autostart folder exist, so the link can be created in it. The file does not
        // end in .desktop, and the count of one item below shows it is not listed.
        home.folder.write("config/autostart/.keep", "");
        // A relative link is resolved from its own folder, so this one leads to
        // config/shared/linked.desktop.
        ASSERT_EQ(::symlink("../shared/linked.desktop",
                            home.folder.path("config/autostart/linked.desktop").c_str()),
                  0);

        auto items = home.background.scan();
        ASSERT_EQ(items.size(), 1u);
        EXPECT_TRUE(home.background.set(items, true).empty());
        // The link has to be gone at this point. Otherwise finding a link at the end would prove
        // nothing about undo.
        ASSERT_FALSE(std::filesystem::is_symlink(home.folder.path("config/autostart/linked.desktop")));
        // The switch gets a fresh scan, because the entry is now a regular file and the earlier
        // items describe the link.
        EXPECT_TRUE(c.undoEverything ? home.engine.revertAll().empty()
                                     : home.background.set(home.background.scan(), false).empty());

        const std::string link = home.folder.path("config/autostart/linked.desktop");
        ASSERT_TRUE(std::filesystem::is_symlink(link)) << "the link is back";
        // read_symlink gives the stored text without resolving it, so a link put back with an
        // absolute path would fail here.
        EXPECT_EQ(std::filesystem::read_symlink(link).string(), "../shared/linked.desktop");
        EXPECT_EQ(home.folder.read("config/shared/linked.desktop"), target) << "its target never changed";
        EXPECT_TRUE(home.engine.loadJournal().entries.empty());
        for (const auto& name :
             std::filesystem::directory_iterator(home.folder.path("config/autostart"))) {
            EXPECT_EQ(name.path().filename().string().find(".linked.desktop.tmp-"),
                      std::string::npos)
                << "no temporary is left";
        }
    }
}

// Turning the entry back on puts the link back only over the file switching
// off wrote, as it was written: a file the owner changed since is kept, said
// so, and its undo history stays. A target updated meanwhile (a package
// upgrade) changes nothing of that.
TEST(Autostart, TurningOnKeepsTheFileTheOwnerChangedInPlaceOfTheLink) {
    const std::string kTarget = "[Desktop Entry]\nName=Linked\nExec=/usr/bin/linked\n";
    struct Case {
        const char* name;
        bool undoEverything;  // else the switch itself is turned back on
        // What happens between switching off and undoing: to the owner's file, to the link's
        // target, or nothing.
        std::function<void(AutostartHome&)> change;
        // True when the file in the link's place must survive the undo.
        bool kept;
        bool stillOff;  // what the owner's file says
    };
    // Changes to the file in the link's place keep it. A change to the target does not, because
    // undo compares the file with the text written at the switch and not with the target.
    const Case cases[] = {
        {"a comment added", false,
         [](AutostartHome& h) {
             // The old text is read before the file is replaced. It still contains Hidden=true, so
             // the entry stays off although the file is now the owner's.
             h.folder.write("config/autostart/linked.desktop", "# mine\n" + h.folder.read("config/autostart/linked.desktop"));
         },
         true, true},
        {"switched on by hand", true,
         [&](AutostartHome& h) { h.folder.write("config/autostart/linked.desktop", kTarget + "Comment=mine\n"); }, true,
         false},
        {"the target updated meanwhile", true,
         [&](AutostartHome& h) { h.folder.write("config/shared/linked.desktop", kTarget + "Comment=new\n"); }, false,
         false},
        {"nothing changed", false, [](AutostartHome&) {}, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartHome home;
        home.folder.write("config/shared/linked.desktop", kTarget);
        home.folder.write("config/autostart/.keep", "");
        const std::string link = home.user("linked.desktop");
        ASSERT_EQ(::symlink("../shared/linked.desktop", link.c_str()), 0);
        ASSERT_TRUE(home.background.set(home.background.scan(), true).empty());
        c.change(home);
        // Read after the change and before the undo, so the last checks can show that a kept file
        // is still the same byte for byte.
        const std::string changed = home.folder.read("config/autostart/linked.desktop");

        auto problems = c.undoEverything ? home.engine.revertAll() : home.background.set(home.background.scan(), false);
        // Where the file was not kept, the link must be back and the journal empty. The checks
        // after this block are for kept files only.
        if (!c.kept) {
            EXPECT_TRUE(problems.empty()) << ::testing::PrintToString(problems);
            EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link is back";
            EXPECT_TRUE(home.engine.loadJournal().entries.empty());
            continue;
        }
        std::vector<std::string> expected{"linked: " + link +
                                          " was changed since Zizarer switched the entry off, so it was kept."};
        // Keeping the file also keeps its switch. The second message is due only where the file
        // still says Hidden, as with the added comment.
        if (c.stillOff) expected.push_back("linked is still off");
        EXPECT_EQ(problems, expected);
        EXPECT_FALSE(std::filesystem::is_symlink(link));
        EXPECT_EQ(home.folder.read("config/autostart/linked.desktop"), changed);
        // The entry stays in the journal, so the record of the replaced link is not lost.
        EXPECT_EQ(home.engine.loadJournal().entries.count("background:gui/linked"), 1u);
    }
}

// A switch that could not finish leaves ".<entry>.desktop.tmp-…" beside the
// entries; the next switch sweeps the stale ones of any entry, nothing else.
TEST(Autostart, ASwitchSweepsTheLeftoversOfEarlierSwitches) {
    AutostartHome home;
    home.folder.write("config/autostart/a.desktop", "[Desktop Entry]\nExec=/usr/bin/a\n");
    struct Leftover {
        const char* name;
        int minutesOld;
        bool swept;
    };
    // The first three are swept whichever entry they name, even one that no longer exists. The
    // others each miss one condition: one is only 2 minutes old, one does not belong to a .desktop
    // file, and one ends in "keep" and not in 16 hex digits.
    const Leftover leftovers[] = {
        {".a.desktop.tmp-0123456789abcdef", 60, true},
        {".gone.desktop.tmp-0123456789abcdef", 60, true},
        {".zizarer.desktop.tmp-0123456789abcdef", 60, true},
        {".b.desktop.tmp-fedcba9876543210", 2, false},
        {".notes.txt.tmp-0123456789abcdef", 60, false},
        {".a.desktop.tmp-keep", 60, false},
    };
    for (const auto& leftover : leftovers) {
        home.folder.write(std::string("config/autostart/") + leftover.name, "half");
        // Set after the write, because writing gives the file the current time.
        diskcore::test::writtenMinutesAgo(
            home.folder.path(std::string("config/autostart/") + leftover.name), leftover.minutesOld);
    }
    // The sweep is part of a switch, so there must be an entry to switch, here a.desktop. The
    // leftovers are not taken for entries themselves.
    EXPECT_TRUE(home.background.set(home.background.scan(), true).empty());
    for (const auto& leftover : leftovers) {
        // Holds in both directions: a swept name must be gone, and the others must still be there.
        EXPECT_EQ(
            !std::filesystem::exists(home.folder.path(std::string("config/autostart/") + leftover.name)),
            leftover.swept)
            << leftover.name;
    }
}

}  // namespace
}  // namespace mactools
