// SPDX-License-Identifier: MIT
// The export's staging folder: what an interrupted export left is removed by
// the next one beside it, and only that.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <ctime>
#include <functional>

#include "diskcore/aisessions/ConversationExport.h"
#include "diskcore/aisessions/ConversationExportStaging.h"
#include "support/SecondAccount.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Builds folders that are, or only resemble, what a killed export leaves, then creates a new
// staging folder beside them and looks at what is still there. Leftovers are made by the staging
// class itself and renamed, lookalikes by hand, so the tests can tell a folder's origin from its
// appearance. `create` does the removing, so name, mode, age and owner must be in place before it
// is called. The last test stands apart: it checks how a packer's log is read for a full disk.
constexpr const char* kUuid = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kOther = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";
constexpr const char* kMaking = "D3A1C5E2-0B7F-4C1A-9E3D-5F6A7B8C9D0E";

// Sets access and modification time to the same past moment, on a link itself rather than its
// target. Change time cannot be set this way; the call moves it to now.
void age(const std::string& path, time_t seconds) {
    const time_t then = ::time(nullptr) - seconds;
    struct timespec times[2] = {{then, 0}, {then, 0}};
    ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

// A folder as an export that was killed leaves it (made by the export
// itself, then renamed to `name`): a log, a receipt and an archive, all
// last changed `seconds` ago.
std::string leftover(const test::TempDir& dir, const std::string& name, time_t seconds = 600,
                     mode_t mode = 0700) {
    {
        // The inner scope ends this object before a later export looks, so nothing in the test
        // still holds the folder as in use.
        ConversationExportStaging killed = ConversationExportStaging::create(dir.path("L.zip"), kMaking);
        ::rename(killed.path().c_str(), dir.path(name).c_str());
    }  // dropped without its clean-up
    dir.write(name + "/helper.log", "Reading Claude Code sessions from /h/.claude\n");
    dir.write(name + "/archive.zip", "PK\x03\x04 partial");
    for (const char* file : {"/helper.log", "/archive.zip"}) {
        age(dir.path(name + file), seconds);
    }
    ::chmod(dir.path(name).c_str(), mode);
    // The folder's own time goes last, because creating files in it sets its modification time to
    // now.
    age(dir.path(name), seconds);
    return dir.path(name);
}

// A folder of the owner's that only looks like a leftover: the same name,
// mode, files and age, but not made by an export.
std::string lookalike(const test::TempDir& dir, const std::string& name) {
    dir.mkdir(name);
    dir.write(name + "/helper.log", "the owner's own log\n");
    dir.write(name + "/archive.zip", "PK\x03\x04 the owner's archive");
    for (const char* file : {"/helper.log", "/archive.zip"}) {
        age(dir.path(name + file), 600);
    }
    ::chmod(dir.path(name).c_str(), 0700);
    age(dir.path(name), 600);
    return dir.path(name);
}

}  // namespace

TEST(ConversationExportStaging, TheNextExportRemovesOnlyTheFoldersAnInterruptedOneLeft) {
    struct Case {
        const char* what;
        std::function<void(const test::TempDir&, const std::string&)> make;
        bool removed;
    };
    const std::string name = std::string(ConversationExportStaging::kPrefix) + kUuid;
    const std::vector<Case> cases = {
        {"a leftover", [](auto& dir, auto& n) { leftover(dir, n); }, true},
        {"a leftover without its log",
         [](auto& dir, auto& n) {
             leftover(dir, n);
             ::unlink(dir.path(n + "/helper.log").c_str());
             // The unlink made the folder look freshly changed, so it has to be aged again;
             // otherwise its age alone could keep it.
             age(dir.path(n), 600);
         },
         true},
        {"a folder of the owner's under that name", [](auto& dir, auto& n) { lookalike(dir, n); }, false},
        {"a leftover whose mark was copied into the owner's folder",
         [](auto& dir, auto& n) {
             leftover(dir, "made");
             lookalike(dir, n);
             for (const std::string& entry : dir.list("made")) {
                 // Recreates by name, as empty files, whatever the export left beside the log and
                 // archive. The folder is expected to be kept, so the names of those entries alone
                 // must not prove its origin. The source folder `made` stays too, as its name is
                 // not a leftover's.
                 if (entry != "helper.log" && entry != "archive.zip") {
                     dir.write(n + "/" + entry, "");
                 }
             }
             age(dir.path(n), 600);
         },
         false},
        {"changed a moment ago", [](auto& dir, auto& n) { leftover(dir, n, 5); }, false},
        {"its log written a moment ago",
         [](auto& dir, auto& n) {
             leftover(dir, n);
             // The folder is old but its log only 5 seconds old, so the log's time must count on
             // its own.
             age(dir.path(n + "/helper.log"), 5);
         },
         false},
        {"a lower-case name",
         [](auto& dir, auto&) {
             std::string lower = std::string(ConversationExportStaging::kPrefix) + kUuid;
             for (char& c : lower) c = static_cast<char>(std::tolower(c));
             // A true leftover in everything but the case of its name, so the match must be
             // case-sensitive.
             leftover(dir, lower);
         },
         false},
        {"a longer name", [](auto& dir, auto& n) { leftover(dir, n + ".old"); }, false},
        {"another mode", [](auto& dir, auto& n) { leftover(dir, n, 600, 0755); }, false},
        {"a link to a folder of the same shape",
         [](auto& dir, auto& n) {
             // A real leftover lies behind the link, so following it could pass the other checks;
             // neither the link nor its target may go.
             leftover(dir, "target");
             dir.symlink(dir.path("target"), n);
         },
         false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        c.make(dir, name);
        // Listed before `create`, so the expected result is exactly this, less the leftover where
        // the row says so, plus the new export's folder.
        const std::vector<std::string> before = dir.list();
        ConversationExportStaging staging = ConversationExportStaging::create(dir.path("C.zip"), kOther);
        std::vector<std::string> expected = before;
        if (c.removed) {
            std::erase(expected, name);
        }
        expected.push_back(std::string(ConversationExportStaging::kPrefix) + kOther);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(dir.list(), expected) << c.what;
        staging.remove();
    }
}

// The held log protects the folder in the first round; in the second the log is closed and the
// folder must still count as in use. Both times are set back 600 seconds in each round, the age at
// which the first test's leftover is removed, so age cannot be what saves it.
TEST(ConversationExportStaging, AFolderInUseIsKeptHoweverOld) {
    test::TempDir dir;
    // A running export (here or in its packer) holds its log.
    ConversationExportStaging running = ConversationExportStaging::create(dir.path("C.zip"), kUuid);
    const std::string name = std::string(ConversationExportStaging::kPrefix) + kUuid;
    for (bool packerEnded : {false, true}) {
        // Once its packer has ended, its archive is being published: still
        // in use.
        if (packerEnded) {
            running.closeLog();
        }
        age(dir.path(name + "/helper.log"), 600);
        age(dir.path(name), 600);
        ConversationExportStaging next = ConversationExportStaging::create(dir.path("D.zip"), kOther);
        EXPECT_EQ(dir.list().size(), 2u) << packerEnded;
        next.remove();
    }
    running.remove();
    EXPECT_TRUE(dir.list().empty());
}

TEST(ConversationExportStaging, AFolderOfAnotherAccountIsKept) {
    if (::geteuid() != 0) {
        GTEST_SKIP() << "changing a folder's owner needs root";
    }
    test::TempDir dir;
    const std::string name = std::string(ConversationExportStaging::kPrefix) + kUuid;
    const std::string path = leftover(dir, name);
    // The owner is the only difference from the leftover that the first test sees removed.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    ConversationExportStaging staging = ConversationExportStaging::create(dir.path("C.zip"), kOther);
    EXPECT_EQ(dir.list().size(), 2u);
    staging.remove();
}

// In a folder the owner's group may write (no sticky bit), another account
// renames the owner's private folder to a leftover's name. The next export
// there keeps it: it was never an export's.
TEST(ConversationExportStaging, AFolderAnotherAccountRenamedToALeftoversNameIsKept) {
    test::SecondAccount other;
    if (!other.ready()) GTEST_SKIP() << other.whyNot();
    test::TempDir dir;
    ::chmod(dir.root().c_str(), 0755);
    dir.mkdir("group");
    // The other account gets write access through its group, and the root above is opened for it
    // to pass through. Renaming within one directory needs write permission there only, so mode
    // 0700 on the photos folder does not stop it.
    ASSERT_EQ(::chown(dir.path("group").c_str(), ::geteuid(), other.gid()), 0);
    ::chmod(dir.path("group").c_str(), 0775);
    lookalike(dir, "group/photos");
    dir.write("group/photos/holiday.jpg", "the owner's photo");
    // Adding the photo renewed the folder's modification time; without this, the recent change
    // could be the reason it is kept.
    age(dir.path("group/photos"), 600);
    const std::string name = std::string(ConversationExportStaging::kPrefix) + kUuid;
    ASSERT_EQ(other.run({"mv", dir.path("group/photos"), dir.path("group/" + name)}), 0);
    ConversationExportStaging staging = ConversationExportStaging::create(dir.path("group/C.zip"), kOther);
    // Lists the contents, so a folder emptied but left in place would fail too.
    EXPECT_EQ(dir.list("group/" + name), (std::vector<std::string>{"archive.zip", "helper.log", "holiday.jpg"}));
    staging.remove();
}

// Only the last line counts, with trailing newlines ignored, and it must carry the `larkspool: `
// prefix, tell of a failure on the archive or receipt, and give a no-space or quota error. A full
// disk followed by the line `later` is therefore not reported as one.
TEST(ConversationExport, TheLogTellsAFullDiskFromOtherFailures) {
    struct Case {
        const char* log;
        bool full;
    };
    const std::vector<Case> cases = {
        {"Reading Claude Code sessions from /h/.claude\n"
         "larkspool: Could not write /d/.zizarer-export-X/archive.zip: No space left on device (os error 28)\n",
         true},
        {"larkspool: Could not write /d/a.zip: Disk quota exceeded (os error 122)", true},
        {"larkspool: could not write receipt: No space left on device (os error 28)\n\n", true},
        {"larkspool: could not create receipt: No space left on device (os error 28)\n", true},
        {"larkspool: could not sync receipt: No space left on device (os error 28)\n", true},
        // Space ran out elsewhere (the session texts' temporary file), or
        // another error, or the report is not the last line.
        {"larkspool: could not keep session texts in a temporary file: No space left on device (os error 28)\n",
         false},
        {"larkspool: Could not write /d/a.zip: Permission denied (os error 13)\n", false},
        {"larkspool: selected transcript changed during read\n", false},
        {"larkspool: Could not write /d/a.zip: No space left on device (os error 28)\nlater\n", false},
        {"Could not write /d/a.zip: No space left on device (os error 28)\n", false},
        {"", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ConversationExport::reportsNoSpace(c.log), c.full) << c.log;
    }
}
