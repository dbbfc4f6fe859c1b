// SPDX-License-Identifier: MIT
// The system's autostart entries: which of them start for this user on this
// desktop, and switching one off for this user alone with an entry of the
// same name in the user's folder, which undo removes while it is ours.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "mactools/Shell.h"
#include "support/AutostartHome.h"

namespace mactools {
namespace {

using test::AutostartHome;

// Lays out system and user autostart folders under a temporary root, then lists, switches and
// undoes entries there. An item is read first and then passed to set, where true means off; set
// writes the user's file and notes the change in a journal. revertAll works from that journal, so
// the undo tests have to switch through the same home beforehand. Files are compared as whole
// texts, since undo depends on whether the hiding entry is still exactly what was written.
const std::string kAgent = "[Desktop Entry]\nType=Application\nName=Desk Agent\nExec=/usr/bin/agent --tray %U\n";
// Type and Name are carried over from the entry above, Exec is dropped and Hidden added. The
// journal keeps this same text, so a change to its form has to match here byte for byte.
const std::string kAgentHidden = "[Desktop Entry]\nType=Application\nName=Desk Agent\nHidden=true\n";

// The extra lines go after the last newline and so stay in the same group; each must end with a
// newline of its own.
std::string entry(const std::string& name, const std::string& more = {}) {
    return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=/usr/bin/" + name + "\n" + more;
}

// The system folders of the fixture, with one entry of each kind the
// listing decides on.
void layOutSystem(AutostartHome& home) {
    auto& f = home.folder;
    f.write("etc/xdg/autostart/agent.desktop", kAgent);
    f.write("etc/xdg/autostart/deleted.desktop", entry("deleted", "Hidden=true\n"));
    f.write("usr/xdg/autostart/deleted.desktop", entry("deleted"));  // the more important one decides
    // The default fixture stands for a GNOME desktop. This entry drops out, the next stays because
    // one of its two names matches, and the third drops out because GNOME is in its list, though
    // not first.
    f.write("etc/xdg/autostart/kde.desktop", entry("kde", "OnlyShowIn=KDE;\n"));
    f.write("etc/xdg/autostart/gnome.desktop", entry("gnome", "OnlyShowIn=GNOME;Unity;\n"));
    f.write("etc/xdg/autostart/notgnome.desktop", entry("notgnome", "NotShowIn=XFCE;GNOME;\n"));
    // TryExec decides whether an entry counts at all: a path that does not exist removes it, while
    // the bare name sh below is looked up as a program and found.
    f.write("etc/xdg/autostart/missing-tool.desktop", entry("missing-tool", "TryExec=/nonexistent/tool\n"));
    f.write("etc/xdg/autostart/found-tool.desktop", entry("found-tool", "TryExec=sh\n"));
    // Switched off in the system's own file, this is not listed at all, unlike an entry hidden by
    // the user, which is listed as off.
    f.write("etc/xdg/autostart/off-for-all.desktop", entry("off-for-all", "X-GNOME-Autostart-enabled=false\n"));
    // Without an Exec line there is nothing to start, so it is left out.
    f.write("etc/xdg/autostart/no-exec.desktop", "[Desktop Entry]\nType=Application\nName=No Exec\n");
    f.write("etc/xdg/autostart/copied.desktop", entry("copied"));
    f.write("config/autostart/copied.desktop", "[Desktop Entry]\nType=Application\nName=Copied\nExec=/usr/bin/copied --mine\n");
    f.write("etc/xdg/autostart/hushed.desktop", entry("hushed"));
    // Hidden alone is enough to switch the system's entry off, even with no Type or Name.
    f.write("config/autostart/hushed.desktop", "[Desktop Entry]\nHidden=true\n");
    f.write("etc/xdg/autostart/shadowed.desktop", entry("shadowed"));
    // The file name alone takes over the system's entry: text that cannot be read as an entry
    // still hides it, so neither of the two is listed.
    f.write("config/autostart/shadowed.desktop", "not an entry\n");
    f.write("usr/share/linked.desktop", entry("linked"));
    // A relative target is resolved from the folder that holds the link, so two steps up from
    // usr/xdg/autostart lead to usr and on to usr/share. That folder must exist by now; the write
    // of deleted.desktop above has made it.
    ASSERT_EQ(::symlink("../../share/linked.desktop", f.path("usr/xdg/autostart/linked.desktop").c_str()), 0);
    // Zizarer's own entry is not offered in the list.
    f.write("usr/xdg/autostart/zizarer.desktop", entry("zizarer"));
}

TEST(SystemAutostart, ListsWhatStartsHereWithTheUsersFolderOverridingTheSystems) {
    AutostartHome home;
    layOutSystem(home);
    // The user's entry comes first, then those of etc by name, then those of usr. The hushed entry
    // keeps its place among the system's, although the file that hides it is the user's.
    EXPECT_EQ(home.labels(), (std::vector<std::string>{"copied", "agent", "found-tool", "gnome", "hushed", "linked"}));
    EXPECT_EQ(home.off(), std::set<std::string>{"hushed"}) << "hidden for this user by a same-named entry";

    auto agent = home.item("agent");
    EXPECT_EQ(agent.plist, home.system("agent.desktop"));
    EXPECT_EQ(agent.program, "/usr/bin/agent");
    // The field code %U stands for files or links to open; there are none at login, so it is
    // dropped and not passed on as a word.
    EXPECT_EQ(agent.arguments, (std::vector<std::string>{"/usr/bin/agent", "--tray"}));
    EXPECT_EQ(agent.owner(), "Desk Agent");
    // The id is built from the file name without its ending, not from the Name line, which only
    // supplies the owner.
    EXPECT_EQ(agent.id(), "background:gui/agent");
    EXPECT_TRUE(agent.systemWide);
    EXPECT_FALSE(agent.system) << "switched with the user's own rights";

    auto copied = home.item("copied");
    EXPECT_EQ(copied.plist, home.user("copied.desktop")) << "the user's copy is the user's entry";
    EXPECT_FALSE(copied.systemWide);
    EXPECT_EQ(copied.arguments, (std::vector<std::string>{"/usr/bin/copied", "--mine"}));
    // The path is that of the link in the autostart folder, not of its target, because overriding
    // goes by the name there.
    EXPECT_EQ(home.item("linked").plist, home.folder.path("usr/xdg/autostart/linked.desktop"));

    // Without a desktop name, OnlyShowIn starts nothing and NotShowIn everything.
    AutostartHome bare(std::vector<std::string>{});
    layOutSystem(bare);
    // Compared with the first list, gnome is gone and notgnome has come in; entries without either
    // key are the same on both.
    EXPECT_EQ(bare.labels(), (std::vector<std::string>{"copied", "agent", "found-tool", "hushed", "notgnome", "linked"}));
}

// Off writes a minimal hiding entry into the user's folder (made when
// missing) and leaves the system's entry alone; switching on again, or Undo
// Everything, removes exactly that entry.
TEST(SystemAutostart, SwitchingOffWritesAHidingEntryThatUndoRemoves) {
    // Each way of undoing gets a fresh home, because the folder made by the first pass would spoil
    // the check that it is missing.
    for (bool undoEverything : {true, false}) {
        SCOPED_TRACE(undoEverything ? "undo everything" : "switched on");
        AutostartHome home;
        home.folder.write("etc/xdg/autostart/agent.desktop", kAgent);
        ASSERT_FALSE(std::filesystem::exists(home.folder.path("config/autostart")));
        auto agent = home.item("agent");

        EXPECT_TRUE(home.background.set({agent}, true).empty());
        EXPECT_EQ(home.folder.read("config/autostart/agent.desktop"), kAgentHidden);
        EXPECT_EQ(home.folder.read("etc/xdg/autostart/agent.desktop"), kAgent) << "the system's entry is untouched";
        struct stat folder {};
        ASSERT_EQ(::stat(home.folder.path("config/autostart").c_str(), &folder), 0);
        // The mask drops the file type bits. What is left must be the owner's rights alone, for a
        // folder that the switch itself had to make.
        EXPECT_EQ(folder.st_mode & 0777, 0700u);
        // The validator has to be installed: a program that cannot be started gives -1 and fails
        // the check below.
        auto validate = Shell::run("/usr/bin/desktop-file-validate", {home.user("agent.desktop")});
        EXPECT_EQ(validate.status, 0) << validate.output;
        // The item equals the one read before the switch, path included, so the same value can be
        // passed to set again.
        EXPECT_EQ(home.item("agent"), agent) << "still listed as the system's entry, so it can be switched back";
        EXPECT_EQ(home.off(), std::set<std::string>{"agent"});
        // The first value says the entry was not off before, and the last is the text written,
        // which undo compares with the file before removing it.
        EXPECT_EQ(home.engine.loadJournal().entries.at("background:gui/agent").previous,
                  Previous::background(false, std::nullopt, kAgentHidden));

        // The second call must not note the entry as already off. If it did, the undo below would
        // find nothing to bring back and the hiding entry would stay.
        EXPECT_TRUE(home.background.set({agent}, true).empty()) << "twice: nothing more happens";
        EXPECT_TRUE(undoEverything ? home.engine.revertAll().empty() : home.background.set({agent}, false).empty());
        EXPECT_FALSE(std::filesystem::exists(home.user("agent.desktop")));
        EXPECT_EQ(home.folder.read("etc/xdg/autostart/agent.desktop"), kAgent);
        EXPECT_TRUE(home.off().empty());
        EXPECT_TRUE(home.engine.loadJournal().entries.empty());
    }
}

// The hiding entry is removed only while it holds what was written; one the
// owner changed is kept, said so, and its undo history stays.
TEST(SystemAutostart, AHidingEntryTheOwnerChangedIsKept) {
    // Each change is made after the switch and before the undo. Where kept is true the file, a
    // problem sentence and the journal entry must all remain.
    struct Case {
        const char* name;
        std::function<void(AutostartHome&)> change;
        bool kept;
    };
    const Case cases[] = {
        {"a comment added", [](AutostartHome& h) { h.folder.write("config/autostart/agent.desktop", "# mine\n" + kAgentHidden); },
         true},
        {"switched on by hand", [](AutostartHome& h) {
             // This text no longer hides anything, but it is now the owner's entry, so undo may
             // not delete it either.
             h.folder.write("config/autostart/agent.desktop", "[Desktop Entry]\nType=Application\nName=Desk Agent\n");
         }, true},
        {"replaced by a link to the same text", [](AutostartHome& h) {
             // Reading through the link gives exactly the text that was written, so comparing
             // contents is not enough: the entry must also still be a plain file.
             h.folder.write("elsewhere.desktop", kAgentHidden);
             std::filesystem::remove(h.user("agent.desktop"));
             std::filesystem::create_symlink(h.folder.path("elsewhere.desktop"), h.user("agent.desktop"));
         }, true},
        {"removed by the owner", [](AutostartHome& h) { std::filesystem::remove(h.user("agent.desktop")); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AutostartHome home;
        home.folder.write("etc/xdg/autostart/agent.desktop", kAgent);
        ASSERT_TRUE(home.background.set({home.item("agent")}, true).empty());
        c.change(home);
        auto problems = home.engine.revertAll();
        // A file that is already gone leaves nothing to remove, so undo counts as done: no problem
        // is reported and the journal is emptied.
        if (!c.kept) {
            EXPECT_TRUE(problems.empty());
            EXPECT_TRUE(home.engine.loadJournal().entries.empty());
            continue;
        }
        EXPECT_EQ(problems, std::vector<std::string>{"agent: " + home.user("agent.desktop") +
                                                     " was changed since Zizarer switched the entry off, so it was kept."});
        // symlink_status looks at the link itself, so this tests that the entry is there and not
        // just the file it points to.
        EXPECT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(home.user("agent.desktop"))));
        EXPECT_EQ(home.engine.loadJournal().entries.count("background:gui/agent"), 1u);
    }
}

// A system entry the owner hid by other means stays theirs: switching it on
// refuses, switching it off writes nothing and undo only forgets it.
TEST(SystemAutostart, AHidingEntryZizarerDidNotWriteIsLeftAlone) {
    AutostartHome home;
    // This differs from what Zizarer would write for the same entry, which has Type and Name lines
    // as well.
    const std::string theirs = "[Desktop Entry]\nHidden=true\n";
    home.folder.write("etc/xdg/autostart/hushed.desktop", entry("hushed"));
    home.folder.write("config/autostart/hushed.desktop", theirs);
    auto hushed = home.item("hushed");
    // Two sentences come back: why the file was kept, and that the entry is therefore still off.
    EXPECT_EQ(home.background.set({hushed}, false),
              (std::vector<std::string>{"hushed: " + home.user("hushed.desktop") +
                                            " switches it off and was not written by Zizarer, so it was kept.",
                                        "hushed is still off"}));
    EXPECT_TRUE(home.background.set({hushed}, true).empty());
    // It was off before the switch, so that is all the journal notes. With no written text
    // recorded, undo has no file to remove and just drops the note.
    EXPECT_EQ(home.engine.loadJournal().entries.at("background:gui/hushed").previous, Previous::background(true));
    EXPECT_TRUE(home.engine.revertAll().empty());
    EXPECT_EQ(home.folder.read("config/autostart/hushed.desktop"), theirs);
    EXPECT_TRUE(home.engine.loadJournal().entries.empty());

    // An entry that appears in the user's folder between the review and the
    // switch is never replaced.
    home.folder.write("etc/xdg/autostart/agent.desktop", kAgent);
    // Read before the user's file appears, so it still describes the system's entry. Read
    // afterwards it would be the user's own, as with copied in the listing test, and there would
    // be no mismatch to refuse.
    auto agent = home.item("agent");
    home.folder.write("config/autostart/agent.desktop", entry("agent", "X-Mine=1\n"));
    EXPECT_EQ(home.background.set({agent}, true), std::vector<std::string>{BackgroundItems::kChanged});
    EXPECT_EQ(home.folder.read("config/autostart/agent.desktop"), entry("agent", "X-Mine=1\n"));
}

}  // namespace
}  // namespace mactools
