// SPDX-License-Identifier: MIT
// mactools_cli run as a program on a folder-backed Mac.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <nlohmann/json.hpp>

#include "mactools/Shell.h"
#include "support/MacFixture.h"
#include "support/SecondAccount.h"

namespace mactools {
namespace {

// Runs the command line program as a child process and judges it by its exit status and the JSON
// it prints. Some tests point it at a folder-backed Mac through --root, others leave that out and
// steer it with XDG variables towards desktop entries in a temporary folder. Every command is a
// fresh process, so one command learns of an earlier one only through the files it left behind.
// Order therefore matters: init comes before other commands on the folder-backed Mac, and a change
// comes before its undo.
struct Cli {
    test::TempFolder folder;
    std::pair<int, nlohmann::json> operator()(std::vector<std::string> arguments) {
        // The root option goes in front of the command word, so a call with "state" runs the
        // program with --root, the mac folder and then state.
        arguments.insert(arguments.begin(), {"--root", folder.path("mac")});
        auto result = Shell::run(MACTOOLS_CLI, arguments);
        try {
            return {result.status, nlohmann::json::parse(result.output)};
        } catch (const std::exception&) {
            // Output that is not JSON is recorded as a failure with its text, and a null document
            // is returned so that the caller still gets the exit status.
            ADD_FAILURE() << result.output;
            return {result.status, nullptr};
        }
    }
};

TEST(MacToolsCli, ApplyInstallProfileStatesAndUndoEverything) {
    Cli cli;
    EXPECT_EQ(cli({"init"}).first, 0);
    auto [applied, plan] = cli({"apply", "--want", "file-extensions,dock-apple-apps,analytics", "--ai", ""});
    EXPECT_EQ(applied, 0);
    // The plan lists the tweaks in its own order, not in the order they were asked for.
    EXPECT_EQ(plan["apply"], nlohmann::json({"analytics", "dock-apple-apps", "file-extensions"}));
    EXPECT_EQ(plan["models"], nlohmann::json({"com.apple.modelcatalog", "com.apple.MobileAsset.UAF.FM.Visual"}));
    // The analytics tweak is a profile change, so the profile has to be installed before the
    // states are read.
    EXPECT_EQ(cli({"install-profile"}).first, 0);
    auto [stateCode, state] = cli({"state"});
    EXPECT_EQ(stateCode, 0);
    for (const auto& tweak : state["tweaks"]) {
        // Only the three requested tweaks are held to a state; the others may already read as
        // anything on the fake.
        bool wanted = tweak["id"] == "file-extensions" || tweak["id"] == "dock-apple-apps" || tweak["id"] == "analytics";
        if (wanted) {
            EXPECT_EQ(tweak["state"], "applied") << tweak["id"];
        }
    }
    for (const auto& feature : state["features"]) {
        // The state of these two features is deliberately not pinned.
        if (feature["id"] != "photos-clean-up" && feature["id"] != "xcode-completion") {
            EXPECT_EQ(feature["state"], "lockedOff") << feature["id"];
        }
    }
    // Undoing the recorded changes and removing the profile are separate commands, and both must
    // run before the final states are checked.
    EXPECT_EQ(cli({"undo-all"}).first, 0);
    EXPECT_EQ(cli({"remove-profile"}).first, 0);
    auto [journalCode, journal] = cli({"journal"});
    // After a full undo the entries are an empty object, not null and not a missing key.
    EXPECT_EQ(journal["journal"]["entries"], nlohmann::json::object());
    auto [after, again] = cli({"state"});
    for (const auto& tweak : again["tweaks"]) {
        EXPECT_NE(tweak["state"], "applied") << tweak["id"];
    }
}

TEST(MacToolsCli, BackgroundAndStorageOnTheFakeAndProblemsExitOne) {
    Cli cli;
    cli({"init"});
    // The command takes the bare label, without the background prefix that ids carry elsewhere.
    auto [code, items] = cli({"background", "off", "com.example.updater"});
    EXPECT_EQ(code, 0);
    EXPECT_EQ(items["items"][0]["off"], true);
    // A label that matches no item is an error with exit status 1, not a silent success.
    EXPECT_EQ(cli({"background", "off", "nothing.here"}).first, 1);
    auto [scanCode, scan] = cli({"storage", "scan"});
    EXPECT_EQ(scanCode, 0);
    nlohmann::json review = nlohmann::json::array();
    for (const auto& item : scan["items"]) {
        // The item is copied whole from the scan, because clean compares the reviewed list with
        // what it finds at that moment.
        if (item["id"] == "caches") review.push_back(item);
    }
    // Stops the test here if the item is absent, since its size is read by index below.
    ASSERT_EQ(review.size(), 1u);
    cli.folder.write("review.json", review.dump());
    auto [cleanCode, cleaned] = cli({"clean", cli.folder.path("review.json")});
    EXPECT_EQ(cleanCode, 0);
    EXPECT_EQ(cleaned["moved"], review[0]["bytes"]);
    // The same review file is used a second time. Its caches have been moved by now, so the list
    // no longer agrees with the disk and the command refuses it as a whole.
    auto [again, stale] = cli({"clean", cli.folder.path("review.json")});
    EXPECT_EQ(again, 1);
    EXPECT_EQ(stale["problems"][0], "Cleanup candidates changed since review. Scan again and review the new list; nothing was removed.");
}

// On this system: the system's autostart entries are listed beside the
// owner's, switched off for this user alone and undone.
TEST(MacToolsCli, BackgroundListsAndSwitchesTheSystemsAutostartEntries) {
    test::TempFolder folder;
    folder.write("config/autostart/own.desktop", "[Desktop Entry]\nType=Application\nName=Own\nExec=/usr/bin/own\n");
    const std::string agent = "[Desktop Entry]\nType=Application\nName=Desk Agent\nExec=/usr/bin/agent\n";
    folder.write("etc/xdg/autostart/agent.desktop", agent);
    // The desktop is set to GNOME below, so an entry shown only in KDE must be left out. That is
    // why two items are expected from three files.
    folder.write("etc/xdg/autostart/kde.desktop", "[Desktop Entry]\nName=K\nExec=/usr/bin/k\nOnlyShowIn=KDE;\n");
    auto cli = [&](std::vector<std::string> words) {
        // env takes the leading assignments and then the program to run, adding them to the
        // inherited environment. The relative path in XDG_CONFIG_DIRS is there to be ignored, as
        // the XDG base directory rules ask, leaving the absolute one to supply the system's
        // entries.
        std::vector<std::string> arguments{"HOME=" + folder.path("home"), "XDG_CONFIG_HOME=" + folder.path("config"),
                                           "XDG_DATA_HOME=" + folder.path("data"), "XDG_CACHE_HOME=" + folder.path("cache"),
                                           "XDG_CONFIG_DIRS=relative:" + folder.path("etc/xdg"),
                                           "XDG_CURRENT_DESKTOP=GNOME", MACTOOLS_CLI};
        arguments.insert(arguments.end(), words.begin(), words.end());
        auto result = Shell::run("/usr/bin/env", arguments);
        nlohmann::json out;
        try {
            out = nlohmann::json::parse(result.output);
        } catch (const std::exception&) {
            ADD_FAILURE() << result.output;
        }
        return std::pair{result.status, out};
    };
    auto [listed, list] = cli({"background", "list"});
    EXPECT_EQ(listed, 0) << list.dump();
    ASSERT_EQ(list["items"].size(), 2u) << list.dump();
    // The owner's entry comes first. Both ids use the gui domain, so systemWide is what tells the
    // two apart.
    EXPECT_EQ(list["items"][0]["id"], "background:gui/own");
    EXPECT_EQ(list["items"][0]["systemWide"], false);
    EXPECT_EQ(list["items"][1]["id"], "background:gui/agent");
    EXPECT_EQ(list["items"][1]["path"], folder.path("etc/xdg/autostart/agent.desktop"));
    EXPECT_EQ(list["items"][1]["systemWide"], true);
    EXPECT_EQ(list["items"][1]["off"], false);

    auto [switched, after] = cli({"background", "off", "agent"});
    EXPECT_EQ(switched, 0) << after.dump();
    EXPECT_EQ(after["items"][1]["off"], true);
    // The switch-off writes an entry of the same file name into the user's own folder, where it
    // takes precedence over the system's. The system file must stay byte for byte as it was.
    EXPECT_NE(folder.read("config/autostart/agent.desktop").find("Hidden=true"), std::string::npos);
    EXPECT_EQ(folder.read("etc/xdg/autostart/agent.desktop"), agent);
    EXPECT_EQ(cli({"undo-all"}).first, 0);
    // The user had no such file before, so undo has to delete it rather than leave one that is
    // merely switched on.
    EXPECT_FALSE(std::filesystem::exists(folder.path("config/autostart/agent.desktop")));
    EXPECT_EQ(cli({"background", "list"}).second["items"][1]["off"], false);
}

// Undo run by an ordinary account (root reads every file) names an entry it
// may not read as such, not as missing, and keeps its undo history, also
// the link of an entry that was off already.
TEST(MacToolsCli, UndoEverythingSaysAnEntryItCannotReadCannotBeRead) {
    diskcore::test::SecondAccount account;
    // Without a usable second account the test is skipped with the reason, not failed.
    if (!account.ready()) GTEST_SKIP() << account.whyNot();
    struct Case {
        const char* name;
        // Runs after the item was switched off and before undo, so the obstacle appears between
        // the two commands.
        std::function<void(const test::TempFolder&)> change;
        std::string problem;  // after the item's key
        bool offThroughALink = false;  // else an entry of its own, on
    };
    const std::vector<Case> cases = {
        {"the entry has mode 000",
         [](const test::TempFolder& f) { ::chmod(f.path("config/autostart/own.desktop").c_str(), 0); },
         " cannot be read (CONFIG/autostart/own.desktop: Permission denied); its undo history was retained."},
        {"its folder has mode 000",
         [](const test::TempFolder& f) { ::chmod(f.path("config/autostart").c_str(), 0); },
         " cannot be read (CONFIG/autostart/own.desktop: Permission denied); its undo history was retained."},
        {"the entry is gone",
         [](const test::TempFolder& f) { std::filesystem::remove(f.path("config/autostart/own.desktop")); },
         " is missing; its undo history was retained."},
        {"the file in place of a link of an entry already off has mode 000",
         [](const test::TempFolder& f) { ::chmod(f.path("config/autostart/own.desktop").c_str(), 0); },
         " cannot be read (CONFIG/autostart/own.desktop: Permission denied); its undo history was retained.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempFolder folder;
        const std::string own = "[Desktop Entry]\nType=Application\nName=Own\nExec=/usr/bin/own\n";
        if (c.offThroughALink) {
            folder.write("config/shared/own.desktop", own + "Hidden=true\n");
            std::filesystem::create_directories(folder.path("config/autostart"));
            // A relative link target is resolved from the folder that holds the link, so this one
            // leads from config/autostart to config/shared.
            std::filesystem::create_symlink("../shared/own.desktop", folder.path("config/autostart/own.desktop"));
        } else {
            folder.write("config/autostart/own.desktop", own);
        }
        // These folders are made now so that the ownership pass below covers them too.
        for (const std::string name : {"home", "data", "cache"}) std::filesystem::create_directories(folder.path(name));
        // The recursive iterator does not yield its starting folder, so that one is handed over
        // separately. lchown changes a link itself instead of the file it points to.
        ASSERT_EQ(::lchown(folder.path().c_str(), account.uid(), account.gid()), 0);
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path())) {
            ASSERT_EQ(::lchown(entry.path().c_str(), account.uid(), account.gid()), 0);
        }
        auto cli = [&](std::vector<std::string> words) {
            // The -i option starts from an empty environment, so no variable of the test run can
            // reach the program. PATH must then be given again. The outer env runs the command
            // that the account object builds around this one.
            std::vector<std::string> command{"/usr/bin/env", "-i", "PATH=/usr/bin:/bin",
                                             "HOME=" + folder.path("home"), "XDG_CONFIG_HOME=" + folder.path("config"),
                                             "XDG_DATA_HOME=" + folder.path("data"),
                                             "XDG_CACHE_HOME=" + folder.path("cache"),
                                             "XDG_CONFIG_DIRS=" + folder.path("etc/xdg"), MACTOOLS_CLI};
            command.insert(command.end(), words.begin(), words.end());
            auto result = Shell::run("/usr/bin/env", account.command(command));
            nlohmann::json out;
            try {
                out = nlohmann::json::parse(result.output);
            } catch (const std::exception&) {
                ADD_FAILURE() << result.output;
            }
            return std::pair{result.status, out};
        };
        auto [switched, after] = cli({"background", "off", "own"});
        // Without a recorded switch-off there would be nothing to undo, so the case ends here.
        ASSERT_EQ(switched, 0) << after.dump();
        c.change(folder);
        auto [undone, report] = cli({"undo-all"});
        EXPECT_EQ(undone, 1);
        std::string problem = "The background item background:gui/own" + c.problem;
        // The expected text carries CONFIG, six characters long, because the real folder is known
        // only once the case has made it. The text for a missing entry has no such word and stays
        // as it is.
        if (auto at = problem.find("CONFIG"); at != std::string::npos) problem.replace(at, 6, folder.path("config"));
        // The whole list is compared, so a second problem would fail the case too.
        EXPECT_EQ(report["problems"], nlohmann::json({problem})) << report.dump();
        // The entry has to stay in the journal after the failed undo, otherwise the previous state
        // would be forgotten.
        EXPECT_EQ(cli({"journal"}).second["journal"]["entries"].count("background:gui/own"), 1u);
    }
}

// A FIFO in place of a file the program reads back: every command still
// ends (each run is stopped after 20 seconds, which only a blocked read
// reaches), and a journal FIFO is kept aside with the warning.
TEST(MacToolsCli, AFifoInPlaceOfAStoredFileNeverHangsACommand) {
    const std::string kJournal =
        "mac/Users/owner/Library/Application Support/Zizarer/MacTools/journal.json";
    struct Case {
        std::string file;  // under the test folder
        // The word REVIEW stands for the full path of the file, filled in once the folder exists.
        std::vector<std::string> command;
        bool journal;  // the journal: moved aside, with the warning among the problems
    };
    const std::vector<Case> cases = {
        {kJournal, {"state"}, true},
        {kJournal, {"journal"}, true},
        {kJournal, {"background", "off", "com.example.updater"}, true},
        {kJournal, {"undo-all"}, true},
        {"mac/state.json", {"state"}, false},
        {"review.json", {"clean", "REVIEW"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file + " " + c.command.front());
        Cli cli;
        ASSERT_EQ(cli({"init"}).first, 0);
        ASSERT_EQ(cli({"journal"}).first, 0);
        // mkfifo creates no folders, and nothing may have been saved there yet.
        std::filesystem::create_directories(
            std::filesystem::path(cli.folder.path(c.file)).parent_path());
        // mkfifo fails if the name is taken. Removing a file that does not exist is no error, so
        // this holds in both situations.
        std::filesystem::remove(cli.folder.path(c.file));
        // Opening a FIFO for reading normally waits for a writer, and none ever comes here, so a
        // plain open would block for good.
        ASSERT_EQ(::mkfifo(cli.folder.path(c.file).c_str(), 0600), 0);
        std::vector<std::string> arguments{"--root", cli.folder.path("mac")};
        for (const auto& word : c.command)
            arguments.push_back(word == "REVIEW" ? cli.folder.path(c.file) : word);
        // Called directly instead of through the helper, because this run needs a time limit and
        // its output can mix a warning with the JSON.
        auto result = Shell::run(MACTOOLS_CLI, arguments, 20);
        // Position 0 means that the output begins with the timeout message, which is how a stopped
        // run shows itself.
        ASSERT_NE(result.output.find("did not finish within"), 0u) << "blocked on the FIFO";
        ASSERT_NE(result.status, -1) << result.output;
        if (c.journal) {
            // The warning counts as a problem, so even commands that only read, such as state,
            // exit with 1.
            EXPECT_EQ(result.status, 1) << result.output;
            // Once as the warning on standard error, once among the report's
            // problems.
            const std::string sentence = "journal.json could not be read, so it was kept as ";
            size_t count = 0;
            for (size_t at = result.output.find(sentence); at != std::string::npos;
                 at = result.output.find(sentence, at + 1)) {
                ++count;
            }
            EXPECT_EQ(count, 2u) << result.output;
            struct stat status {};
            // Either nothing is left at the path or a regular file has taken its place; a FIFO
            // still there fails. lstat looks at the path itself and follows no link.
            EXPECT_TRUE(::lstat(cli.folder.path(c.file).c_str(), &status) != 0 ||
                        S_ISREG(status.st_mode))
                << "moved aside (a change saves a fresh journal)";
        } else if (c.command.front() == "clean") {
            EXPECT_EQ(result.status, 1);
            // The review file has no fallback, so clean stops with an error that names it.
            EXPECT_NE(result.output.find("could not read " + cli.folder.path(c.file)),
                      std::string::npos)
                << result.output;
        } else {
            // A FIFO in place of the fake's state file does not make the command fail.
            EXPECT_EQ(result.status, 0) << result.output;
        }
    }
}

}  // namespace
}  // namespace mactools
