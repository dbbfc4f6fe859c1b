// SPDX-License-Identifier: MIT
// Where an archive may be published, and the move into place.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskcore/aisessions/ArchiveErrors.h"
#include "diskcore/aisessions/ArchivePublisher.h"
#include "diskcore/aisessions/ConversationExportStaging.h"
#include "history/HistoryFixtures.h"
#include "support/EngineErrorOf.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// Covers the last steps of an export: which paths may receive an archive, the move of a staged
// file to such a path, and the private folder where the file is staged. A successful publish takes
// the staged file away and a failed one leaves it, so the tests look at both ends of the move.
// kZipHead is the signature that opens a ZIP entry; filler after it makes files that look enough
// like a ZIP to be published.
const std::string kZipHead = std::string("PK\x03\x04", 4);

// True for unsafeDestination alone; a call that passes or raises another error gives false.
bool refused(const std::string& path) {
    return isError(errorOfCall([&] { ArchivePublisher::validateDestination(path); }),
                   ArchivePublicationError::unsafeDestination);
}

// Looks at the path itself without following a link.
bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

}  // namespace

TEST(ArchivePublisher, DestinationRules) {
    TempDir dir;
    dir.mkdir("plain/claude");
    dir.mkdir("plain/.Claude");
    dir.mkdir("plain/folder.zip");
    dir.write("plain/existing.zip", "old");
    dir.write("plain/file", "x");
    // Desktop leads to the plain folder, where a.zip would be accepted, so its refusal comes from
    // the link.
    dir.symlink(dir.path("plain"), "Desktop");
    struct Case {
        std::string relative;
        bool refused;
    };
    // Case is ignored both in the extension and in the hidden folder's name, but the leading dot
    // counts: .Claude is refused and claude is not. A regular file in the way may be replaced, a
    // folder may not.
    const std::vector<Case> cases = {
        {"plain/Conversations.ZIP", false}, {"plain/Conversations.zip.part", true},
        {"plain/.Claude/a.zip", true},      {"plain/claude/a.zip", false},
        {"plain/missing/a.zip", true},      {"plain/existing.zip", false},
        {"plain/folder.zip", true},         {"Desktop/a.zip", true},
        {"plain/file/a.zip", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(refused(dir.path(c.relative)), c.refused) << c.relative;
    }
    EXPECT_TRUE(refused("relative/a.zip"));
    for (const char* hidden : {".ssh", ".aws", ".kube", ".gnupg", ".codex"}) {
        // The folder is really made, so the refusal comes from its name and not from a missing
        // parent.
        dir.mkdir(std::string("plain/") + hidden);
        EXPECT_TRUE(refused(dir.path(std::string("plain/") + hidden + "/a.zip"))) << hidden;
    }
}

TEST(ArchivePublisher, PublishesOnlyAZipShapedFileAndReplacesARegularFile) {
    TempDir dir;
    dir.mkdir("out");
    struct Case {
        const char* name;
        std::string content;
        bool published;
    };
    // The sizes lie on either side of the limit: 4 + 17 = 21 is too short, 4 + 18 = 22 is enough.
    // 22 bytes is also the length of a bare ZIP end record; the third case has that length but is
    // refused, because it does not begin with an entry.
    const std::vector<Case> cases = {
        {"21 bytes", kZipHead + std::string(17, 'x'), false},
        {"22 bytes", kZipHead + std::string(18, 'x'), true},
        {"end record only", std::string("PK\x05\x06", 4) + std::string(18, '\0'), false},
    };
    for (const Case& c : cases) {
        // Both files are written anew for each case, since a successful publish uses up the staged
        // file and replaces the old one.
        dir.write("stage/archive.zip", c.content);
        dir.write("out/existing.zip", "old");
        auto error = errorOfCall([&] {
            ArchivePublisher::publish(dir.path("stage/archive.zip"), dir.path("out/existing.zip"));
        });
        EXPECT_EQ(error.domain() == "none", c.published) << c.name;
        if (c.published) {
            EXPECT_EQ(readFile(dir.path("out/existing.zip")), c.content);
            EXPECT_FALSE(exists(dir.path("stage/archive.zip")));
        } else {
            EXPECT_TRUE(isError(error, ArchivePublicationError::invalidArchive)) << c.name;
            EXPECT_EQ(readFile(dir.path("out/existing.zip")), "old");
        }
    }
    // These 34 bytes would pass as an archive, so the .txt name is what gets refused.
    dir.write("stage/archive.zip", kZipHead + std::string(30, 'x'));
    EXPECT_TRUE(isError(errorOfCall([&] {
                            ArchivePublisher::publish(dir.path("stage/archive.zip"),
                                                      dir.path("out/x.txt"));
                        }),
                        ArchivePublicationError::unsafeDestination));
    EXPECT_TRUE(exists(dir.path("stage/archive.zip")));
}

TEST(ArchivePublisher, AnotherFileSystemFailsToPublishAndKeepsTheStagedFile) {
    TempDir dir;
    dir.mkdir("mnt");
    dir.write("stage/archive.zip", kZipHead + std::string(30, 'x'));
    auto result = inPrivateMountNamespace([&]() -> std::string {
        // Mounted within the callback, so stage and mnt lie on different file systems while
        // publish runs.
        mountTmpfs(dir.path("mnt"));
        auto error = errorOfCall([&] {
            ArchivePublisher::publish(dir.path("stage/archive.zip"), dir.path("mnt/a.zip"));
        });
        // A rename cannot cross file systems, and publish has to report that as publishFailed.
        if (!isError(error, ArchivePublicationError::publishFailed)) {
            return "wrong error: " + error.message();
        }
        return exists(dir.path("stage/archive.zip")) && !exists(dir.path("mnt/a.zip")) ? "ok"
                                                                                       : "moved";
    });
    // No value means the namespace could not be had, which skips the test instead of failing it.
    if (!result) {
        GTEST_SKIP() << "no private mount namespace here";
    }
    EXPECT_EQ(*result, "ok");
}

TEST(ConversationExportStaging, MakesPrivateFilesAndLeavesNothingBehind) {
    TempDir dir;
    dir.mkdir("out");
    auto staging = ConversationExportStaging::create(dir.path("out/a.zip"), "0000-UUID");
    EXPECT_EQ(staging.path(), dir.path("out/.zizarer-export-0000-UUID"));
    struct stat status {};
    ASSERT_EQ(::lstat(staging.path().c_str(), &status), 0);
    // The mask drops the file type and keeps the permission bits, including setuid, setgid and
    // sticky.
    EXPECT_EQ(status.st_mode & 07777, 0700u);
    ASSERT_EQ(::lstat((staging.path() + "/helper.log").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    dir.write("out/.zizarer-export-0000-UUID/archive.zip", kZipHead + std::string(30, 'x'));
    // A file in a subfolder, so remove has to clear a tree and not just the files that create
    // made.
    dir.write("out/.zizarer-export-0000-UUID/nested/tmp", "x");
    staging.restrictArchive();
    ASSERT_EQ(::lstat(staging.archivePath().c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    // The 4 signature bytes and 30 of filler.
    EXPECT_EQ(staging.archiveSize(), 34);
    staging.remove();
    EXPECT_TRUE(dir.list("out").empty());

    EXPECT_TRUE(isError(
        errorOfCall([&] { ConversationExportStaging::create(dir.path("out/.ssh/a.zip"), "1"); }),
        ArchivePublicationError::unsafeDestination));
    auto again = ConversationExportStaging::create(dir.path("out/a.zip"), "2");
    // The first folder named "2" is still there, so the second create must throw.
    EXPECT_THROW(ConversationExportStaging::create(dir.path("out/a.zip"), "2"), EngineError)
        << "an existing staging folder is never reused";
    again.remove();
}
