// SPDX-License-Identifier: MIT
// The settings document reached through a symbolic link (a dotfiles
// checkout, stow, home-manager): read and written through the owner's own
// links to the owner's own file; another account's link or file refused and
// left as it is.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "support/SecondAccount.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// The document most of these tests start from. Its worker count of 4 differs from the 2 the tests
// write, so a change that did not land shows up, and excludedFolders is the untouched key that
// must outlive that change.
constexpr const char* kSaved = R"({"excludedFolders": ["/home/me/keep"], "scanWorkerCount": 4})";

// Reads the bytes as they are. A file that cannot be opened gives an empty string, the same as an
// empty file.
std::string contents(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the text stored in the link itself, without following it. readlink writes no terminating
// NUL, so the string is built from the returned length; a text longer than the buffer would be cut
// without notice.
std::string linkText(const std::string& path) {
    char buffer[4096];
    const ssize_t length = ::readlink(path.c_str(), buffer, sizeof buffer);
    return length < 0 ? std::string("(not a link)")
                      : std::string(buffer, static_cast<size_t>(length));
}

// Uses lstat, so a link is described as a link and not as what it names. The result of the call is
// not checked: a missing path leaves the zeroed status, for which S_ISREG, S_ISDIR and S_ISLNK are
// all false.
struct stat statusOf(const std::string& path) {
    struct stat status {};
    ::lstat(path.c_str(), &status);
    return status;
}

// Gathers the sentences a store sends. The handler keeps a pointer to this object, so it must stay
// where it is for as long as the store may send a notice.
struct Notices {
    std::vector<std::string> sentences;
    DefaultsStore::NoticeHandler handler() {
        return [this](const std::string& sentence) { sentences.push_back(sentence); };
    }
};

}  // namespace

// The owner's settings live in a dotfiles checkout; the settings folder
// holds links to them. Every setting is read through the links, a change
// replaces the file they lead to in its own folder, and the links stay.
TEST(DefaultsStoreLinks, TheOwnersLinksToTheOwnersFileAreReadAndWrittenThrough) {
    struct Case {
        const char* name;
        // A name that starts with "@" is absolute below the test folder; without it the text is
        // relative to the folder that holds the link. That is why the first case climbs two
        // levels, out of config/Zizarer.
        std::vector<std::pair<std::string, std::string>> links;  // (link, what it names)
    };
    const std::vector<Case> cases = {
        {"a relative link into the checkout",
         {{"config/Zizarer/defaults.json", "../../dotfiles/zizarer/defaults.json"}}},
        {"an absolute link",
         {{"config/Zizarer/defaults.json", "@/dotfiles/zizarer/defaults.json"}}},
        {"a link to a link (a generation folder)",
         {{"config/Zizarer/defaults.json", "@/generation/defaults.json"},
          {"generation/defaults.json", "../dotfiles/zizarer/defaults.json"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        dir.write("dotfiles/zizarer/defaults.json", kSaved);
        const std::string target = dir.path("dotfiles/zizarer/defaults.json");
        dir.mkdir("config/Zizarer");
        dir.mkdir("generation");
        for (const auto& [link, named] : c.links) {
            // With a test folder of /tmp/t, "@/generation/defaults.json" becomes the link text
            // "/tmp/t/generation/defaults.json". The same expression is repeated in the check
            // below, so the two must change together.
            dir.symlink(named[0] == '@' ? dir.root() + named.substr(1) : named, link);
        }
        const std::string file = dir.path("config/Zizarer/defaults.json");
        // Taken before the store exists, to tell a replaced file from a rewritten one afterwards.
        const ino_t before = statusOf(target).st_ino;

        DefaultsStore store(file);
        Notices notices;
        store.setNoticeHandler(notices.handler());
        EXPECT_EQ(store.value("excludedFolders"), nlohmann::json::array({"/home/me/keep"}));
        store.set("scanWorkerCount", 2);

        // The streamed part is evaluated only when the check fails, so front() is not called on an
        // empty vector.
        EXPECT_TRUE(notices.sentences.empty()) << notices.sentences.front();
        for (const auto& [link, named] : c.links) {
            EXPECT_EQ(linkText(dir.path(link)),
                      named[0] == '@' ? dir.root() + named.substr(1) : named)
                << link << " is kept as it was";
        }
        const struct stat after = statusOf(target);
        EXPECT_TRUE(S_ISREG(after.st_mode));
        // A new file moved over the old one has an inode number of its own, while writing into the
        // existing file would have kept the number.
        EXPECT_NE(after.st_ino, before)
            << "the file is replaced as a whole, not rewritten in place";
        EXPECT_EQ(dir.list("dotfiles/zizarer"), std::vector<std::string>{"defaults.json"})
            << "nothing is left beside it";
        EXPECT_EQ(dir.list("config/Zizarer"), std::vector<std::string>{"defaults.json"})
            << "nothing is set aside or left in the settings folder";
        // Opened by the file's own path, so the values come from the checkout without help from
        // the links. Both keys are checked because a change to one must carry the other along.
        DefaultsStore again(target);
        EXPECT_EQ(again.integerValue("scanWorkerCount"), 2);
        EXPECT_EQ(again.value("excludedFolders"), nlohmann::json::array({"/home/me/keep"}));
    }
}

// Damage behind the owner's link is kept beside the file it damaged; a
// link that leads to no file yet is written through; a link to something
// that is no file at all is itself moved aside, leaving what it names.
TEST(DefaultsStoreLinks, WhatTheOwnersLinkLeadsToDecidesWhatIsKeptAside) {
    // What lies behind the link, and what should be left of it. linkKept speaks of the link in the
    // settings folder, told of whether exactly one notice is sent.
    struct Case {
        const char* name;
        const char* behind;          // "damaged", "nothing", "folder"
        const char* keptInDotfiles;  // a name kept aside there, or ""
        bool linkKept;
        bool told;
    };
    const std::vector<Case> cases = {
        {"a damaged file", "damaged", "defaults-unreadable-", true, true},
        {"no file yet", "nothing", "", true, false},
        {"a folder", "folder", "", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        const std::string behind = c.behind;
        dir.mkdir("dotfiles");
        if (behind == "damaged") {
            // Cut off in the middle of a string, so it does not parse, yet the key can still be
            // made out. The notice is expected to name excludedFolders as lost.
            dir.write("dotfiles/defaults.json", "{\"excludedFolders\": [\"/home/me/ke");
        } else if (behind == "folder") {
            dir.mkdir("dotfiles/defaults.json");
        }
        dir.mkdir("Zizarer");
        // symlink does not need its target to exist, so the "nothing" case starts with a dangling
        // link.
        dir.symlink("../dotfiles/defaults.json", "Zizarer/defaults.json");
        const std::string file = dir.path("Zizarer/defaults.json");

        DefaultsStore store(file);
        Notices notices;
        store.setNoticeHandler(notices.handler());
        EXPECT_FALSE(store.value("excludedFolders"));
        store.set("scanWorkerCount", 2);

        EXPECT_EQ(notices.sentences.size(), c.told ? 1u : 0u);
        if (behind == "damaged") {
            // Stops the test here if there is no sentence, since the next check indexes the first
            // one.
            ASSERT_EQ(notices.sentences.size(), 1u);
            // The path in the sentence lies in dotfiles, not in the settings folder. The match
            // ends at the hyphen, leaving the rest of the generated name open.
            EXPECT_NE(
                notices.sentences[0].find("these went back to their defaults: excludedFolders. The "
                                          "damaged file was kept as " +
                                          dir.path("dotfiles/defaults-unreadable-")),
                std::string::npos)
                << notices.sentences[0];
        }
        // In the folder case the link has made way for a document of the store's own, which the
        // last check of the loop reads back.
        EXPECT_EQ(S_ISLNK(statusOf(file).st_mode), c.linkKept);
        const auto dotfiles = dir.list("dotfiles");
        // Damaged: the copy kept aside and the new document make two. Nothing: the new document
        // alone. Folder: the folder alone, as the new document goes to Zizarer.
        ASSERT_EQ(dotfiles.size(), std::string(c.keptInDotfiles).empty() ? 1u : 2u);
        // Relies on list() giving names in byte order, where "defaults-" sorts before "defaults."
        // because '-' is 0x2D and '.' is 0x2E. An empty expected prefix matches whatever name
        // comes first.
        EXPECT_EQ(dotfiles.front().rfind(c.keptInDotfiles, 0), 0u) << dotfiles.front();
        if (behind == "folder") {
            EXPECT_TRUE(S_ISDIR(statusOf(dir.path("dotfiles/defaults.json")).st_mode))
                << "left alone";
            const auto settings = dir.list("Zizarer");
            ASSERT_EQ(settings.size(), 2u);
            // The first of the two entries is the link moved aside, by the same order of names.
            // Its relative text still leads to the folder because it was renamed within Zizarer.
            EXPECT_EQ(linkText(dir.path("Zizarer/" + settings.front())),
                      "../dotfiles/defaults.json")
                << "the link kept aside still names it";
        } else {
            EXPECT_EQ(
                DefaultsStore(dir.path("dotfiles/defaults.json")).integerValue("scanWorkerCount"),
                2);
        }
        EXPECT_EQ(DefaultsStore(file).integerValue("scanWorkerCount"), 2);
    }
}

// A link another account made, or a link to another account's file: the
// store reads none of it, writes nothing over it, moves nothing aside, and
// says so once; every setting reads as its default for this run.
TEST(DefaultsStoreLinks, AnotherAccountsLinkOrFileIsRefusedAndLeftAlone) {
    test::SecondAccount other;
    // Files owned by someone else cannot be made without a usable second account, so the test is
    // skipped rather than failed where there is none.
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    struct Case {
        const char* name;
        const char* theirs;   // "link", "file", "middle link"
        const char* refusal;  // "@" is the test folder
    };
    const std::vector<Case> cases = {
        {"their link to our file", "link",
         "Zizarer's settings in @/Zizarer/defaults.json are a link that another account owns, so "
         "every setting "
         "reads as its default and no change is saved until the link is replaced or removed."},
        {"our link to their file", "file",
         "Zizarer's settings in @/Zizarer/defaults.json lead to @/shared/defaults.json, a file "
         "that another "
         "account owns, so every setting reads as its default and no change is saved until the "
         "link is "
         "replaced or removed."},
        {"our link to their link to our file", "middle link",
         "Zizarer's settings in @/Zizarer/defaults.json are reached through @/shared/middle.json, "
         "a link that "
         "another account owns, so every setting reads as its default and no change is saved until "
         "the link "
         "is replaced or removed."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TempDir dir;
        // Lets the other account pass through the test folder to reach the paths below it.
        ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0);
        dir.mkdir("shared");
        // Any account may create entries here, while the sticky bit keeps ordinary accounts from
        // removing or renaming what others own.
        ASSERT_EQ(::chmod(dir.path("shared").c_str(), 01777), 0);
        dir.mkdir("Zizarer");
        const std::string theirs = c.theirs;
        dir.write("ours.json", kSaved);
        // The other account has to read this file for the cp below.
        ASSERT_EQ(::chmod(dir.path("ours.json").c_str(), 0644), 0);
        if (theirs == "link") {
            // In this case the foreign link sits in the settings folder itself, so that folder has
            // to be open to the other account as well.
            ASSERT_EQ(::chmod(dir.path("Zizarer").c_str(), 01777), 0);
            ASSERT_EQ(
                other.run({"ln", "-s", dir.path("ours.json"), dir.path("Zizarer/defaults.json")}),
                0);
        } else if (theirs == "file") {
            // The copy belongs to the account that runs cp. It holds the same valid settings, so a
            // store that read it would return excludedFolders instead of nothing.
            ASSERT_EQ(other.run({"cp", dir.path("ours.json"), dir.path("shared/defaults.json")}),
                      0);
            dir.symlink(dir.path("shared/defaults.json"), "Zizarer/defaults.json");
        } else {
            ASSERT_EQ(
                other.run({"ln", "-s", dir.path("ours.json"), dir.path("shared/middle.json")}), 0);
            dir.symlink(dir.path("shared/middle.json"), "Zizarer/defaults.json");
        }
        // One line for each entry of the three folders: path, link text, bytes of a regular file,
        // inode number. Comparing two such lists shows an added, renamed, rewritten or replaced
        // entry.
        const auto before = [&] {
            std::vector<std::string> state;
            for (const char* folder : {"", "shared", "Zizarer"}) {
                for (const auto& name : dir.list(folder)) {
                    const std::string path =
                        dir.path(std::string(folder) + (*folder ? "/" : "") + name);
                    state.push_back(path + " " + linkText(path) + " " +
                                    (S_ISREG(statusOf(path).st_mode) ? contents(path) : "") + " " +
                                    std::to_string(statusOf(path).st_ino));
                }
            }
            return state;
        };
        const auto was = before();

        DefaultsStore store(dir.path("Zizarer/defaults.json"));
        Notices notices;
        store.setNoticeHandler(notices.handler());
        EXPECT_FALSE(store.value("excludedFolders")) << "nothing of it is read";
        EXPECT_THROW(store.set("scanWorkerCount", 2), EngineError);
        EXPECT_THROW(store.remove("excludedFolders"), EngineError);
        // The refused change must not linger in memory as if it had been saved.
        EXPECT_FALSE(store.integerValue("scanWorkerCount"));

        std::string refusal;
        for (const char ch : std::string(c.refusal)) {
            // Puts the test folder in for each "@", which may occur more than once in a sentence.
            refusal += ch == '@' ? dir.root() : std::string(1, ch);
        }
        // Two reads and two refused changes came before this, so a notice sent per access would
        // make four.
        EXPECT_EQ(notices.sentences, std::vector<std::string>{refusal}) << "told once";
        EXPECT_EQ(before(), was) << "nothing is written, moved or set aside";
    }
}
