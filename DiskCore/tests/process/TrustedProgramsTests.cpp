// SPDX-License-Identifier: MIT
// Programs another account could have placed or changed are never picked:
// on real folders, files and links owned by a second account.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "diskcore/developer/PackageCacheTool.h"
#include "diskcore/insight/FolderExplainer.h"
#include "diskcore/process/TrustedPrograms.h"
#include "support/SecondAccount.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// `text` with every "@" replaced by the test folder's root.
std::string rooted(const std::string& text, const TempDir& dir) {
    std::string out;
    for (char c : text) {
        out += c == '@' ? dir.root() : std::string(1, c);
    }
    return out;
}

void program(const TempDir& dir, const std::string& relative, mode_t mode = 0755) {
    dir.write(relative, "#!/bin/sh\nexit 0\n");
    ASSERT_EQ(::chmod(dir.path(relative).c_str(), mode), 0);
}

// A test folder every account may enter but only this user may change.
void openToAll(const TempDir& dir) { ASSERT_EQ(::chmod(dir.root().c_str(), 0755), 0); }


}  // namespace

TEST(TrustedPrograms, OnlyProgramsNoOtherAccountCouldHavePlaced) {
    SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    struct Case {
        std::string name;
        std::function<void(const TempDir&)> make;
        std::string path;                    // "@" is the test folder
        std::optional<std::string> refusal;  // "@" is the test folder
    };
    const uid_t them = other.uid();
    const gid_t theirGroup = other.gid();
    const std::vector<Case> cases = {
        {"own program in an own folder", [](const TempDir& d) { program(d, "bin/tool"); }, "@/bin/tool", std::nullopt},
        {"program of another account",
         [&](const TempDir& d) {
             program(d, "bin/tool");
             ASSERT_EQ(::chown(d.path("bin/tool").c_str(), them, theirGroup), 0);
         },
         "@/bin/tool", "it belongs to another account"},
        {"own program in a folder of another account",
         [&](const TempDir& d) {
             program(d, "prefix/bin/tool");
             ASSERT_EQ(::chown(d.path("prefix").c_str(), them, theirGroup), 0);
         },
         "@/prefix/bin/tool", "the folder @/prefix on the way belongs to another account"},
        {"folder everyone may write in",
         [](const TempDir& d) {
             program(d, "bin/tool");
             ASSERT_EQ(::chmod(d.path("bin").c_str(), 0777), 0);
         },
         "@/bin/tool", "other accounts can write in the folder @/bin on the way"},
        {"sticky folder everyone may write in, as /tmp",
         [](const TempDir& d) {
             program(d, "shared/tool");
             ASSERT_EQ(::chmod(d.path("shared").c_str(), 01777), 0);
         },
         "@/shared/tool", std::nullopt},
        {"folder writable by a group holding another account",
         [&](const TempDir& d) {
             program(d, "bin/tool");
             ASSERT_EQ(::chown(d.path("bin").c_str(), 0, theirGroup), 0);
             ASSERT_EQ(::chmod(d.path("bin").c_str(), 0775), 0);
         },
         "@/bin/tool", "other accounts can write in the folder @/bin on the way"},
        {"group of another account that may not write",
         [&](const TempDir& d) {
             program(d, "bin/tool");
             ASSERT_EQ(::chown(d.path("bin").c_str(), 0, theirGroup), 0);
             ASSERT_EQ(::chmod(d.path("bin").c_str(), 0755), 0);
         },
         "@/bin/tool", std::nullopt},
        {"program everyone may change", [](const TempDir& d) { program(d, "bin/tool", 0757); }, "@/bin/tool",
         "other accounts can change it"},
        {"program a group holding another account may change",
         [&](const TempDir& d) {
             program(d, "bin/tool", 0775);
             ASSERT_EQ(::chown(d.path("bin/tool").c_str(), 0, theirGroup), 0);
         },
         "@/bin/tool", "other accounts can change it"},
        {"link of another account",
         [&](const TempDir& d) {
             program(d, "real/tool");
             d.mkdir("bin");
             d.symlink("../real/tool", "bin/tool");
             ASSERT_EQ(::lchown(d.path("bin/tool").c_str(), them, theirGroup), 0);
         },
         "@/bin/tool", "the symbolic link @/bin/tool on the way belongs to another account"},
        {"own link into a folder of another account",
         [&](const TempDir& d) {
             program(d, "theirs/tool");
             ASSERT_EQ(::chown(d.path("theirs").c_str(), them, theirGroup), 0);
             d.mkdir("bin");
             d.symlink(d.path("theirs/tool"), "bin/tool");
         },
         "@/bin/tool", "the folder @/theirs on the way belongs to another account"},
        {"own relative link to an own program",
         [](const TempDir& d) {
             program(d, "lib/node/bin/tool.js");
             d.mkdir("bin");
             d.symlink("../lib/node/bin/tool.js", "bin/tool");
         },
         "@/bin/tool", std::nullopt},
        {"linked folder on the way of another account",
         [&](const TempDir& d) {
             program(d, "theirs/bin/tool");
             ASSERT_EQ(::chown(d.path("theirs/bin").c_str(), them, theirGroup), 0);
             d.symlink("theirs/bin", "bin");
         },
         "@/bin/tool", "the folder @/theirs/bin on the way belongs to another account"},
        {"not executable", [](const TempDir& d) { program(d, "bin/tool", 0644); }, "@/bin/tool",
         "it is not executable"},
        {"a folder of the program's name", [](const TempDir& d) { d.mkdir("bin/tool"); }, "@/bin/tool",
         "it is not a regular file"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        openToAll(dir);
        c.make(dir);
        std::optional<std::string> expected;
        if (c.refusal) {
            expected = rooted(*c.refusal, dir);
        }
        EXPECT_EQ(TrustedPrograms::distrust(rooted(c.path, dir)), expected) << c.name;
    }
}

// A folder its group may write in is trusted while the group holds no
// other account, and no longer once another account is listed in it.
TEST(TrustedPrograms, AGroupWritableFolderCountsOnceTheGroupHoldsAnotherAccount) {
    SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    SecondGroup group;
    if (!group.ready()) {
        GTEST_SKIP() << group.whyNot();
    }
    TempDir dir;
    openToAll(dir);
    program(dir, "bin/tool");
    ASSERT_EQ(::chown(dir.path("bin").c_str(), 0, group.gid()), 0);
    ASSERT_EQ(::chmod(dir.path("bin").c_str(), 0775), 0);
    EXPECT_EQ(TrustedPrograms::distrust(dir.path("bin/tool")), std::nullopt);
    ASSERT_TRUE(group.add(other.name()));
    EXPECT_EQ(TrustedPrograms::distrust(dir.path("bin/tool")),
              "other accounts can write in the folder " + dir.path("bin") + " on the way");
}

TEST(TrustedPrograms, SearchPassesOverAnotherAccountsCopyAndSaysSo) {
    SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    TempDir dir;
    openToAll(dir);
    program(dir, "theirs/bin/tool");
    ASSERT_EQ(::chown(dir.path("theirs").c_str(), other.uid(), other.gid()), 0);
    program(dir, "mine/bin/tool");
    const ProgramSearch search =
        TrustedPrograms::find("tool", {dir.path("theirs/bin"), dir.path("none"), dir.path("mine/bin")});
    EXPECT_EQ(search.program, dir.path("mine/bin/tool"));
    ASSERT_EQ(search.skipped.size(), 1u);
    EXPECT_EQ(search.skipped[0].path, dir.path("theirs/bin/tool"));
    EXPECT_EQ(search.skippedSentence(), "Skipped " + dir.path("theirs/bin/tool") + ": the folder " +
                                            dir.path("theirs") + " on the way belongs to another account.");
    EXPECT_EQ(TrustedPrograms::find("tool", {dir.path("theirs/bin")}).program, std::nullopt);
}

TEST(TrustedPrograms, SearchFoldersStartWithTheSystemsOwn) {
    EXPECT_EQ(TrustedPrograms::searchFolders({"/h/.local/bin", "/usr/bin"}, "/usr/bin:rel::/p:/h/.local/bin:./x:/q"),
              (std::vector<std::string>{"/usr/local/bin", "/usr/bin", "/bin", "/h/.local/bin", "/p", "/q"}));
    EXPECT_EQ(TrustedPrograms::searchFolders({}, std::nullopt), TrustedPrograms::systemFolders());
    // The system's git, which every git question runs, passes the rules.
    if (TrustedPrograms::isExecutableFile("/usr/bin/git")) {
        EXPECT_EQ(TrustedPrograms::distrust("/usr/bin/git"), std::nullopt);
    }
}

// The two lookups that run a program without being asked to (the package
// caches' query as the developer page shows, the agent when a folder is
// explained) never pick a copy in another account's prefix.
TEST(TrustedPrograms, PackageToolsAndAgentsInAnotherAccountsPrefixAreSkipped) {
    SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    TempDir dir;
    openToAll(dir);
    for (const char* name : {"npm", "claude", "codex"}) {
        program(dir, std::string("linuxbrew/bin/") + name);
    }
    ASSERT_EQ(::chown(dir.path("linuxbrew").c_str(), other.uid(), other.gid()), 0);
    const std::string bin = dir.path("linuxbrew/bin");
    // Only the fixture's copies count as installed, whatever this computer holds.
    auto installed = [&](const std::string& path) {
        return path.starts_with(bin + "/") && TrustedPrograms::isExecutableFile(path);
    };
    const ProgramSearch npm = PackageCacheTool(PackageCacheTool::Kind::npm).search(dir.path("home"), bin, installed);
    EXPECT_EQ(npm.program, std::nullopt);
    EXPECT_EQ(npm.skippedSentence(),
              "Skipped " + bin + "/npm: the folder " + dir.path("linuxbrew") + " on the way belongs to another account.");
    EXPECT_EQ(PackageCacheTool(PackageCacheTool::Kind::npm).executable(dir.path("home"), bin, installed), std::nullopt);

    std::vector<SkippedProgram> skipped;
    EXPECT_TRUE(FolderExplainer::detectAgents(installed, {{"PATH", bin}}, dir.path("home"), TrustedPrograms::distrust,
                                              &skipped)
                    .empty());
    ASSERT_EQ(skipped.size(), 2u);
    EXPECT_EQ(skipped[0].path, bin + "/claude");
    EXPECT_EQ(skipped[1].path, bin + "/codex");
    EXPECT_TRUE(FolderExplainer::detectAgents(installed, {{"PATH", bin}}, dir.path("home")).empty());
}
