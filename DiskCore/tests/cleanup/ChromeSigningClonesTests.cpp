// SPDX-License-Identifier: MIT
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>

#include "diskcore/cleanup/ChromeSigningClones.h"
#include "support/ErrorMessage.h"
#include "support/TempDir.h"

using namespace diskcore;
using diskcore::test::TempDir;
namespace chrome = diskcore::ChromeSigningClones;

namespace {

// Used as text for the location rules; nothing here creates this folder. The copies that are
// really inspected are built in a TempDir.
const std::string kStore = "/var/folders/ab/cdef/X/com.google.Chrome.code_sign_clone";
const std::string kVersions =
    "/Google Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/Versions";

// Probes that report no use at all. When given, asked becomes true once the Chrome probe is called
// and is not reset here. The probe keeps the pointer, so the flag must outlive it.
chrome::Probes quietProbes(bool* asked = nullptr) {
    chrome::Probes probes;
    probes.chromeIsRunning = [asked] {
        if (asked) {
            *asked = true;
        }
        return false;
    };
    probes.isOpenElsewhere = [](const std::string&) { return false; };
    return probes;
}

// Sets both times to whole seconds in the past, on a link itself rather than its target. Call it
// after the last change directly inside the folder, since adding or removing an entry renews the
// folder's modification time.
void setAge(const std::string& path, double seconds) {
    Date when = Date::now().addingSeconds(-seconds);
    timespec times[2];
    times[0].tv_sec = times[1].tv_sec = static_cast<time_t>(when.unixSeconds());
    times[0].tv_nsec = times[1].tv_nsec = 0;
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A copy with one framework version, old enough to pass.
std::string makeCopy(const TempDir& dir) {
    dir.mkdir("copy" + kVersions + "/118.0/");
    dir.write("copy" + kVersions + "/118.0/Google Chrome Framework", "binary");
    dir.symlink("118.0", "copy" + kVersions + "/Current");
    // Comes last, because creating the app folder renewed the time of the copy. The files inside
    // stay new, yet the copy passes: the age is that of its top folder. The extra 60 seconds keep
    // it clear of the 24-hour limit.
    setAge(dir.path("copy"), 86400 + 60);
    return dir.path("copy");
}

}  // namespace

TEST(ChromeSigningClones, Locations) {
    using L = chrome::Location;
    struct Case {
        std::string path;
        std::optional<L> location;
    };
    // A copy's suffix is exactly six letters or digits: AB12cd fits, while AB12c has five, AB12cde
    // has seven and AB_2cd has an underscore. Such misfits still lie below the store and so count
    // as contents. The /private prefixes do not change the answer, but the X folder and the
    // capital C in Chrome are required.
    const Case cases[] = {
        {kStore, L::store},
        {"/private" + kStore, L::store},
        {"/System/Volumes/Data/private" + kStore, L::store},
        {"/var/folders/ab/cdef/T/com.google.Chrome.code_sign_clone", std::nullopt},
        {"/var/folders/ab/cdef/X/com.google.chrome.code_sign_clone", std::nullopt},
        {kStore + "/code_sign_clone.AB12cd", L::copy},
        {kStore + "/code_sign_clone.AB12c", L::contents},
        {kStore + "/code_sign_clone.AB12cde", L::contents},
        {kStore + "/code_sign_clone.AB_2cd", L::contents},
        {kStore + "/code_sign_clone.AB12cd/Google Chrome.app", L::contents},
        {"/tmp/com.google.Chrome.code_sign_clone", std::nullopt},
        {"/home/a/.cache/google-chrome", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(chrome::location(c.path), c.location) << c.path;
    }
}

TEST(ChromeSigningClones, CopyIdsOfAStoreNode) {
    ScanResult scan;
    scan.rootPath = "/private" + kStore;
    DiskNodeRecord store;
    store.isDirectory = true;
    store.name = "com.google.Chrome.code_sign_clone";
    // Ids are positions in the scan. The store is appended first as 0, so the four children must
    // follow in this order to become 1 to 4.
    store.children = {1, 2, 3, 4};
    scan.append(store);
    auto child = [&](const std::string& name, bool directory, bool link) {
        DiskNodeRecord record;
        record.parent = 0;
        record.name = name;
        record.isDirectory = directory;
        record.isSymlink = link;
        scan.append(record);
    };
    child("code_sign_clone.AB12cd", true, false);
    child("code_sign_clone.ZZ99zz", false, true);  // a link named like a copy
    child("other", true, false);
    child("code_sign_clone.QQ11qq", true, false);
    // Node 2 drops out as a link and node 3 by its name, which leaves 1 and 4.
    EXPECT_EQ(chrome::copyIDs(scan, 0), (std::vector<int64_t>{1, 4}));
    EXPECT_TRUE(chrome::copyIDs(scan, 1).empty());  // a copy is no store
    // The scan holds five nodes, so 9 is out of range and gives an empty list instead of an error.
    EXPECT_TRUE(chrome::copyIDs(scan, 9).empty());
}

TEST(ChromeSigningClones, ValidCopyPassesAndEachFlawIsRefused) {
    TempDir dir;
    const std::string copy = makeCopy(dir);
    // An empty message means that nothing was thrown. This shows the copy is sound, so each
    // refusal below comes from the one thing changed there.
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), quietProbes()); }),
              "");

    chrome::Probes running = quietProbes();
    running.chromeIsRunning = [] { return true; };
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), running); }),
              "Quit Chrome and its background processes before reviewing signing-copy cleanup.");

    chrome::Probes inUse = quietProbes();
    inUse.isOpenElsewhere = [](const std::string&) { return true; };
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), inUse); }),
              "The signing copy may still be in use, or its use could not be verified. Keep it and "
              "review again "
              "after quitting Chrome.");
    // A probe that fails must count as possible use, not as no use, and its own error must not
    // reach the caller.
    chrome::Probes unknown = quietProbes();
    unknown.isOpenElsewhere = [](const std::string&) -> bool {
        throw EngineError("ProcessTable", 1, "x");
    };
    EXPECT_NE(test::errorMessage([&] {
                  chrome::validateCopy(copy, Date::now(), unknown);
              }).find("may still be in use"),
              std::string::npos);

    // Exactly 24 hours passes; a minute less does not.
    struct stat status {};
    ASSERT_EQ(::lstat(copy.c_str(), &status), 0);
    // Dropping the nanoseconds loses nothing, since setAge wrote them as zero. The limit can thus
    // be tested to the second.
    const Date modified = Date::fromUnix(static_cast<double>(status.st_mtim.tv_sec));
    EXPECT_EQ(test::errorMessage([&] {
                  // The current time is an argument, so the limit is reached without waiting:
                  // 86400 seconds after the change passes, and 86340, a minute short, is refused.
                  chrome::validateCopy(copy, modified.addingSeconds(86400), quietProbes());
              }),
              "");
    EXPECT_EQ(test::errorMessage([&] {
                  chrome::validateCopy(copy, modified.addingSeconds(86340), quietProbes());
              }),
              "Keep signing copies modified within the last 24 hours. Review this copy later.");

    EXPECT_EQ(test::errorMessage(
                  [&] { chrome::validateCopy(dir.path("missing"), Date::now(), quietProbes()); }),
              "The signing copy is missing or is a symbolic link. Rescan before cleanup.");
}

// One copy is damaged step by step, and each step builds on the state left by the one before.
// Changing their order changes which refusal comes up.
TEST(ChromeSigningClones, StructureRefusals) {
    TempDir dir;
    const std::string copy = makeCopy(dir);
    const std::string versions = copy + kVersions;

    dir.write("copy/extra", "");
    // Writing extra made the copy look new. Without ageing it again, the refusal could be about
    // the last 24 hours instead of the structure.
    setAge(copy, 86400 + 60);
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), quietProbes()); }),
              "The signing copy has an unexpected structure. Inspect its contents instead of using "
              "signing-copy "
              "cleanup.");
    ::unlink(dir.path("copy/extra").c_str());
    setAge(copy, 86400 + 60);

    // The link's target exists and has the same contents as the binary it replaces, so the refusal
    // is about the link and not about a missing file. This and the later steps change folders
    // deeper down, which leaves the copy's own age alone.
    dir.write("elsewhere", "binary");
    ::unlink((versions + "/118.0/Google Chrome Framework").c_str());
    dir.symlink(dir.path("elsewhere"), "copy" + kVersions + "/118.0/Google Chrome Framework");
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), quietProbes()); }),
              "The signing copy's framework traverses a symbolic link.");

    ::unlink((versions + "/118.0/Google Chrome Framework").c_str());
    // The folder 118.0 is still there but now empty, so a version is found and its binary is not.
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), quietProbes()); }),
              "The signing copy's framework is missing.");

    ::rmdir((versions + "/118.0").c_str());
    // Versions now holds just the Current link, which points to nothing and does not count as a
    // version.
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), quietProbes()); }),
              "No framework version could be verified in this signing copy.");

    // A plain file with a version's name is not skipped as if no version were there: it gets a
    // refusal of its own.
    dir.write("copy" + kVersions + "/119.0", "a file, not a folder");
    EXPECT_EQ(test::errorMessage([&] { chrome::validateCopy(copy, Date::now(), quietProbes()); }),
              "The signing copy's framework versions could not be verified.");
}

TEST(ChromeSigningClones, CleanupByLocation) {
    bool asked = false;
    EXPECT_EQ(test::errorMessage(
                  [&] { chrome::validateForCleanup("/home/a/file", quietProbes(&asked)); }),
              "");
    EXPECT_FALSE(asked);  // outside a store nothing runs
    EXPECT_EQ(
        test::errorMessage([&] { chrome::validateForCleanup(kStore, quietProbes()); }),
        "Review individual signing copies instead of moving the entire Chrome signing-copy store.");
    // The path is refused for its place inside a copy, before anything on disk matters, as no such
    // file was made.
    EXPECT_EQ(test::errorMessage([&] {
                  chrome::validateForCleanup(kStore + "/code_sign_clone.AB12cd/x", quietProbes());
              }),
              "Review the whole signing copy. Removing individual binaries can break "
              "code-signature checks.");
    // A whole copy is the one place in a store that goes on to the full check. It then fails
    // because the folder does not exist.
    EXPECT_EQ(test::errorMessage([&] {
                  chrome::validateForCleanup(kStore + "/code_sign_clone.AB12cd",
                                             quietProbes(&asked));
              }),
              "The signing copy is missing or is a symbolic link. Rescan before cleanup.");
    // The flag was still false after the first call, and the two calls between did not use it, so
    // this call set it. Chrome is therefore asked about even when the copy turns out to be
    // missing.
    EXPECT_TRUE(asked);
}
