// SPDX-License-Identifier: MIT
// Every store reads back its files the same way: a FIFO in place of one
// never blocks its reader; writes sweep only their own stale temporaries.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "diskcore/aisessions/ConversationArchiveReceipt.h"
#include "diskcore/easymove/EasyMoveStore.h"
#include "diskcore/foundation/AtomicFile.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/foundation/UniqueFd.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/trash/TrashInfoRecord.h"
#include "diskcore/volumes/DriveMonitor.h"
#include "support/SecondAccount.h"
#include "support/StoredFileFixtures.h"
#include "support/TempDir.h"

using namespace diskcore;

TEST(StoreReaders, AFifoInPlaceOfAStoredFileNeverBlocksItsReader) {
    struct Case {
        const char* store;
        const char* file;  // inside the test folder
        std::function<void(const test::TempDir&)> read;
    };
    const std::vector<Case> cases = {
        {"settings", "defaults.json",
         [](const test::TempDir& dir) {
             DefaultsStore store(dir.path("defaults.json"));
             EXPECT_FALSE(store.boolValue("automaticallySaveScans"));
         }},
        {"drive events", "drive-events.json",
         [](const test::TempDir& dir) {
             DriveMonitor monitor(dir.path("drive-events.json"),
                                  [] { return std::vector<DriveCapacity>{}; });
             EXPECT_TRUE(monitor.loadWarning());
         }},
        {"Easy Move journals", "moves/0-move.json",
         [](const test::TempDir& dir) {
             const auto history = EasyMoveStore(dir.path("moves")).readHistory();
             ASSERT_EQ(history.unreadable.size(), 1u);
             EXPECT_EQ(history.unreadable[0].reason, "not a regular file");
         }},
        {"saved scans", "history/00000000000000000001-8C5E3A2B-1D4F-4E6A-9B7C-0123456789AB.json",
         [](const test::TempDir& dir) {
             EXPECT_EQ(SnapshotHistoryStore::load(dir.path("history")).unreadableCount, 1);
         }},
        {"archive receipts", "receipt.json",
         [](const test::TempDir& dir) {
             EXPECT_THROW(ConversationArchiveReceipt::read(dir.path("receipt.json")), EngineError);
         }},
        {"Trash records", "info/item.trashinfo",
         [](const test::TempDir& dir) {
             UniqueFd info(::open(dir.path("info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
             EXPECT_FALSE(TrashInfoRecord::read(info.get(), "item.trashinfo", dir.root()));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.store);
        test::TempDir dir;
        for (const char* folder : {"moves", "history", "info"})
            dir.mkdir(folder);
        EXPECT_TRUE(test::returnsDespiteFifo(dir.path(c.file), [&] { c.read(dir); }))
            << "blocked on the FIFO";
    }
}

// A write that could not finish (a crash, a power cut) leaves its hidden
// temporary; the next write of the same file removes it once it is old
// enough that no write can still be under way, and nothing else.
TEST(StoreReaders, AWriteSweepsOnlyItsOwnStaleTemporaries) {
    test::TempDir dir;
    struct Leftover {
        std::string name;
        int minutesOld;
        bool swept;
    };
    const std::vector<Leftover> leftovers = {
        {".defaults.json.tmp-0123456789abcdef", 60, true},
        {".defaults.json.tmp-00000000deadbeef", 16, true},
        {".defaults.json.tmp-fedcba9876543210", 1, false},   // a write still under way
        {".defaults.json.tmp-0123456789ABCDEF", 60, false},  // not the form we write
        {".defaults.json.tmp-0123", 60, false},
        {".other.json.tmp-0123456789abcdef", 60, false},     // another file's
        {"defaults.json.tmp-0123456789abcdef", 60, false},   // not hidden
        {".defaults.json.tmp-1111111111111111", 60, false},  // a folder
    };
    for (const auto& leftover : leftovers) {
        if (leftover.name == ".defaults.json.tmp-1111111111111111") {
            dir.mkdir(leftover.name);
        } else {
            dir.write(leftover.name, "half");
        }
        test::writtenMinutesAgo(dir.path(leftover.name), leftover.minutesOld);
    }
    dir.symlink("/nonexistent", ".defaults.json.tmp-2222222222222222");
    test::writtenMinutesAgo(dir.path(".defaults.json.tmp-2222222222222222"), 60);

    DefaultsStore store(dir.path("defaults.json"));
    store.set("scanWorkerCount", 4);

    struct stat status {};
    for (const auto& leftover : leftovers) {
        EXPECT_EQ(::lstat(dir.path(leftover.name).c_str(), &status) != 0, leftover.swept)
            << leftover.name;
    }
    EXPECT_NE(::lstat(dir.path(".defaults.json.tmp-2222222222222222").c_str(), &status), 0)
        << "a link left by a crashed write goes too; its target is never touched";
    if (::geteuid() == 0) {
        dir.write(".defaults.json.tmp-3333333333333333", "another user's");
        ASSERT_EQ(::chown(dir.path(".defaults.json.tmp-3333333333333333").c_str(), 65534, 65534),
                  0);
        test::writtenMinutesAgo(dir.path(".defaults.json.tmp-3333333333333333"), 60);
        store.set("scanWorkerCount", 5);
        EXPECT_EQ(::lstat(dir.path(".defaults.json.tmp-3333333333333333").c_str(), &status), 0)
            << "only our own temporaries";
    }
}

// In a folder other accounts may write, a name says nothing of who made the
// file: another account can rename any of the owner's files there to a
// temporary's name. Such a folder is never swept; a folder only the owner
// can write still is.
TEST(StoreReaders, AFolderOthersCanWriteIsNeverSwept) {
    test::SecondAccount other;
    if (!other.ready()) GTEST_SKIP() << other.whyNot();
    const std::string temporary = ".defaults.json.tmp-0123456789abcdef";
    struct Case {
        const char* what;
        mode_t mode;  // of the folder at the write
        bool renamed;  // by the other account, else the owner's own leftover
        bool swept;
    } cases[] = {
        {"only the owner may write", 0755, false, true},
        {"the owner's group may write", 0775, true, false},
        {"anyone may write, sticky", 01777, true, false},
    };
    for (const Case& c : cases) {
        test::TempDir dir;
        ::chmod(dir.root().c_str(), 0755);
        dir.mkdir("shared");
        ASSERT_EQ(::chown(dir.path("shared").c_str(), ::geteuid(), other.gid()), 0);
        ::chmod(dir.path("shared").c_str(), 0775);
        dir.write("shared/notes.txt", "the owner's notes");
        test::writtenMinutesAgo(dir.path("shared/notes.txt"), 60);
        if (c.renamed) {
            ASSERT_EQ(other.run({"mv", dir.path("shared/notes.txt"), dir.path("shared/" + temporary)}), 0);
        } else {
            ASSERT_EQ(::rename(dir.path("shared/notes.txt").c_str(), dir.path("shared/" + temporary).c_str()), 0);
        }
        ::chmod(dir.path("shared").c_str(), c.mode);
        DefaultsStore store(dir.path("shared/defaults.json"));
        store.set("scanWorkerCount", 4);
        struct stat status {};
        EXPECT_EQ(::lstat(dir.path("shared/" + temporary).c_str(), &status) != 0, c.swept) << c.what;
    }
}
