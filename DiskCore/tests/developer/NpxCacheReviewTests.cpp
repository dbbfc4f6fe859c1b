// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "diskcore/developer/NpxCacheReview.h"
#include "support/ErrorMessage.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::scanFolder;
using diskcore::test::TempDir;

namespace {

// Relative to the temporary folder. The last part is the entry's name, which the tests expect in
// the sorted list and in the message about running tools.
const std::string kEntry = "home/.npm/_npx/0a1b2c";

// Sets access and modification time alike, in whole seconds. With AT_SYMLINK_NOFOLLOW a link would
// get the time itself instead of its target. The ASSERT leaves just this helper, so a failure is
// recorded but the calling test runs on.
void setModified(const std::string& path, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// An entry providing cowsay (with two bin names) and a scoped tool.
void writeEntry(const TempDir& dir, const std::string& entry = kEntry) {
    // Lists the packages that were asked for. What each one provides is read from its own
    // package.json under node_modules, which the next two writes supply.
    dir.write(entry + "/package.json",
              R"({"dependencies": {"cowsay": "^1.5.0", "@scope/tool": "2.0.0"}})");
    dir.write(entry + "/node_modules/cowsay/package.json",
              R"({"version": "1.5.0", "bin": {"cowsay": "./cli.js", "cowthink": "./cli.js"}})");
    // Here bin is a plain string, which names no command. The command is then the package name
    // without its scope: tool for @scope/tool.
    dir.write(entry + "/node_modules/@scope/tool/package.json",
              R"({"version": "2.0.0-beta.1+build.5", "bin": "x"})");
}

}  // namespace

TEST(NpxCacheReview, EntriesOfAScanOldestFirst) {
    TempDir dir;
    writeEntry(dir);
    dir.mkdir("home/.npm/_npx/ffff");
    dir.mkdir("home/.npm/_npx/eeee");
    // Neither a plain file nor a link to a folder counts as an entry, so three names are expected
    // below out of five items.
    dir.write("home/.npm/_npx/plain-file", "x");
    dir.symlink(dir.path("home"), "home/.npm/_npx/link");
    // The times are set after the files are written, because adding something to a folder updates
    // its modification time.
    setModified(dir.path(kEntry), 3000);
    setModified(dir.path("home/.npm/_npx/ffff"), 1000);
    setModified(dir.path("home/.npm/_npx/eeee"), 1000);
    const std::string home = dir.path("home");

    // The same entries must be found whether the scan starts at the home folder, at _npx itself or
    // above the home.
    for (const std::string& root : {home, dir.path("home/.npm/_npx"), dir.root()}) {
        const ScanResult scan = scanFolder(root);
        std::vector<std::string> names;
        for (const NpxCacheEntry& entry : NpxCacheReview::entries(scan, home)) {
            names.push_back(entry.name);
            // Listing the entries does not fill in the summary; packageSummary is a call of its
            // own.
            EXPECT_FALSE(entry.packageSummary.has_value());
        }
        ASSERT_EQ(names.size(), 3u) << root;
        EXPECT_EQ(names[2], "0a1b2c");  // newest last; equal dates keep scan order
    }
    // A scan that starts at an entry shows its contents but not the entry as a child of _npx, so
    // nothing is listed.
    EXPECT_TRUE(NpxCacheReview::entries(scanFolder(dir.path(kEntry)), home).empty());
}

TEST(NpxCacheReview, CommandNamesAndSummary) {
    TempDir dir;
    writeEntry(dir);
    const std::string entry = dir.path(kEntry);
    EXPECT_EQ(NpxCacheReview::commandNames(entry),
              (std::set<std::string>{"cowsay", "cowthink", "tool"}));
    // Packages are ordered by name, and '@' sorts before 'c'. Each shows the version installed
    // under node_modules, not the range asked for: 1.5.0 rather than ^1.5.0.
    EXPECT_EQ(NpxCacheReview::packageSummary(entry),
              "@scope/tool 2.0.0-beta.1+build.5 \u00B7 cowsay 1.5.0");

    // Unfit values are left out one by one instead of failing the call. "latest" is no version
    // number, the command of 201 characters disappears, and the version written next has 6 + 95 =
    // 101 characters and is dropped as well.
    dir.write(kEntry + "/node_modules/cowsay/package.json",
              R"({"version": "latest", "bin": {"cowsay": "a", ")" + std::string(201, 'n') +
                  R"(": "b"}})");
    dir.write(kEntry + "/node_modules/@scope/tool/package.json",
              R"({"version": "1.0.0-)" + std::string(95, 'a') + R"("})");
    EXPECT_EQ(NpxCacheReview::commandNames(entry), (std::set<std::string>{"cowsay", "tool"}));
    EXPECT_EQ(NpxCacheReview::packageSummary(entry), "@scope/tool \u00B7 cowsay");
}

TEST(NpxCacheReview, MetadataRefusals) {
    TempDir dir;
    const std::string entry = dir.path(kEntry);
    auto names = [&] { return test::errorMessage([&] { NpxCacheReview::commandNames(entry); }); };
    const std::string badName =
        "The package name could not be verified. Inspect this entry before cleanup.";
    // A package name becomes part of a path under node_modules, so its shape is checked first: one
    // part, or a scope and one part, with no dots that climb, no spaces, no empty part and no
    // letters outside ASCII.
    for (const char* name : {"a/b", "@a/b/c", "@a/..", "has space", "@scope/", "caf\u00E9"}) {
        dir.write(kEntry + "/package.json",
                  std::string(R"({"dependencies": {")") + name + R"(": "1"}})");
        EXPECT_EQ(names(), badName) << name;
    }
    std::string many = R"({"dependencies": {)";
    // 101 dependencies are refused with the same message as none at all, rather than being cut
    // down to a part of the list.
    for (int i = 0; i < 101; ++i) {
        many += (i ? "," : "") + std::string("\"p") + std::to_string(i) + "\": \"1\"";
    }
    dir.write(kEntry + "/package.json", many + "}}");
    EXPECT_EQ(names(), "This entry has no verifiable package metadata. Inspect it before cleanup.");
    dir.write(kEntry + "/package.json", R"({"dependencies": {}})");
    EXPECT_EQ(names(), "This entry has no verifiable package metadata. Inspect it before cleanup.");
    // Valid JSON, but an array where an object is needed. It gets the message for invalid
    // metadata, not the one for missing packages.
    dir.write(kEntry + "/package.json", "[1]");
    EXPECT_EQ(names(),
              "Package metadata changed or is invalid. Inspect this entry before cleanup.");
    // One byte more than 64 KiB. Blanks alone would also fail to parse, so the message shows that
    // the size is judged first.
    dir.write(kEntry + "/package.json", std::string(65537, ' '));
    EXPECT_EQ(names(),
              "Package metadata is unavailable or too large. Inspect this entry before cleanup.");
    ::unlink((entry + "/package.json").c_str());
    // The target holds good metadata, so the link alone is the cause of the refusal.
    dir.write("elsewhere.json", R"({"dependencies": {"x": "1"}})");
    dir.symlink(dir.path("elsewhere.json"), kEntry + "/package.json");
    EXPECT_EQ(names(), "Package metadata traverses a symlink. Inspect this entry before cleanup.");
    ::unlink((entry + "/package.json").c_str());
    // A missing file passes on the system's own error text, so the check looks for that part and
    // leaves the rest open.
    EXPECT_NE(names().find("No such file or directory"), std::string::npos);
}

TEST(NpxCacheReview, AffectedEntriesByWholeComponents) {
    TempDir dir;
    writeEntry(dir);
    dir.mkdir("home/.npm/_npx/ffff");
    dir.write("home/.npm/_npx/note", "x");
    const std::string home = dir.path("home");
    const std::string npx = dir.path("home/.npm/_npx");
    const std::vector<std::string> all{npx + "/0a1b2c", npx + "/ffff"};

    // A path above the cache affects the entries inside it, down from "/" itself. The plain file
    // note is not among them.
    EXPECT_EQ(NpxCacheReview::affectedEntries({home + "/.npm"}, home), all);
    EXPECT_EQ(NpxCacheReview::affectedEntries({"/"}, home), all);
    EXPECT_EQ(NpxCacheReview::affectedEntries({npx}, home), all);
    // A path below an entry is cut back to that entry, and this works even though gone does not
    // exist on disk.
    EXPECT_EQ(NpxCacheReview::affectedEntries({npx + "/gone/deep/file"}, home),
              std::vector<std::string>{npx + "/gone"});
    // .npm-old and .np share leading letters with .npm but are other folders; comparing the paths
    // as bare text could confuse them.
    EXPECT_TRUE(NpxCacheReview::affectedEntries(
                    {home + "/.npm-old", home + "/.np", dir.path("other")}, home)
                    .empty());
    EXPECT_TRUE(NpxCacheReview::affectedEntries({home}, dir.path("nohome")).empty());

    // A link among the entries stops the whole call with an error, whereas entries() passes over
    // it.
    dir.symlink(home, "home/.npm/_npx/link");
    EXPECT_EQ(test::errorMessage([&] { NpxCacheReview::affectedEntries({home}, home); }),
              "A cache entry is a symlink. Inspect it before cleanup.");
    ::unlink((npx + "/link").c_str());
    // With the two entries and the file note this makes 2001 items. The limit counts what is in
    // the folder, since these files are not entries themselves.
    for (int i = 0; i < 1998; ++i) {
        dir.write("home/.npm/_npx/f" + std::to_string(i), "");
    }
    EXPECT_EQ(test::errorMessage([&] { NpxCacheReview::affectedEntries({home}, home); }),
              "Too many npx entries to verify at once. Review individual entries.");
}

TEST(NpxCacheReview, RunningProcessesBlockTheirEntries) {
    TempDir dir;
    writeEntry(dir);
    // Command names with characters that mean something in a regular expression. They must match
    // literally: a.b must not match axb, nor c++ match c+++.
    dir.write(kEntry + "/node_modules/dots/package.json", R"({"bin": {"a.b": "x", "c++": "y"}})");
    dir.write(kEntry + "/package.json",
              R"({"dependencies": {"cowsay": "1", "@scope/tool": "1", "dots": "1"}})");
    const std::string entry = dir.path(kEntry);
    auto check = [&](const std::string& listing) {
        return test::errorMessage([&] { NpxCacheReview::validate({entry}, listing); });
    };
    const std::string blocked =
        "Entry 0a1b2c may support a running npx tool (PID 812). Quit that tool before "
        "cleanup; other versions with the same CLI are kept too.";
    // The command is recognised by the last part of a path, after the blanks that pad the process
    // number.
    EXPECT_EQ(check("  812 node /usr/bin/cowsay hello\n"), blocked);
    EXPECT_EQ(check("812 npx cowsay@1.5.0\n"), blocked);
    EXPECT_EQ(check("812 cowthink\n"), blocked);
    // x.js is no command of the entry. The path inside the entry is enough to block it.
    EXPECT_EQ(check("812 node " + entry + "/node_modules/x.js\n"), blocked);
    EXPECT_EQ(check("812 run c++ --version\n"), blocked);
    // The first process is harmless and the second is not. The message must carry 812, the number
    // from the matching line.
    EXPECT_EQ(check("1 init\n812 x a.b\n"), blocked);
    // Near misses: a longer word, a sibling folder whose name starts like the entry's, the two
    // literal names from above, and mytool, which merely ends in tool.
    EXPECT_EQ(
        check("812 cowsayer moo\n9 node " + entry + "-old/x\n10 x axb\n11 x c+++\n12 mytool\n"),
        "");
    // A listing without a single readable process counts as a failed listing, not as proof that
    // nothing is running.
    EXPECT_EQ(check("\n \n"), "The running-process list is unavailable. Keep these entries.");
    EXPECT_EQ(check("abc cowsay\nx\n"),
              "The running-process list is unavailable. Keep these entries.");
    // An empty listing is refused even when there are no entries to compare it with.
    EXPECT_EQ(test::errorMessage([&] { NpxCacheReview::validate({}, ""); }),
              "The running-process list is unavailable. Keep these entries.");
}
