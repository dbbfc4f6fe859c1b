// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <unistd.h>
#include <algorithm>
#include <ctime>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/scan/ScanJson.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/ScanFixture.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

using Store = SnapshotHistoryStore;

// Records every path it is asked to move, and moves nothing.
class RecordingMover final : public TrashMover {
public:
    // Accepted paths in the order of the calls; a refused path is not added.
    std::vector<std::string> moved;
    // Counts from 1. The value 0 refuses nothing, because moved.size() + 1 is at least 1.
    int failOnCall = 0;
    // Expects an identity with each path, so a store that asked for a move by path alone would
    // fail the test. The path comes back unchanged, since the file stays where it is.
    std::string moveToTrash(const std::string& path,
                            std::optional<FileIdentity> expected) override {
        EXPECT_TRUE(expected.has_value()) << path;
        // With failOnCall at 2 the first path is recorded and the second call throws. The size
        // then stays at 1, so a further call would be refused as well.
        if (static_cast<int>(moved.size()) + 1 == failOnCall) {
            throw EngineError("Trash", 1, "refused");
        }
        moved.push_back(path);
        return path;
    }
};

// Saves without companions, so one call adds one file to the folder.
SavedScanSnapshot recordAt(const std::string& dir, Date savedAt,
                           const std::string& root = "/data/project") {
    ScanResult scan = sampleScan();
    scan.rootPath = root;
    return Store::save(scan, dir, savedAt, false);
}

}  // namespace

TEST(SnapshotHistoryStore, SaveWritesTheRecordAndBothCompanionsAndLoadReadsThemBack) {
    TempDir dir;
    // None of these folders exists yet, so save has to create the whole path.
    const std::string history = dir.path("data/Zizarer/Scan History");
    ScanResult scan = sampleScan(20);
    // A quarter of a second is exact in binary floating point, so the file name gets its
    // microseconds without rounding.
    SavedScanSnapshot saved = Store::save(scan, history, Date::fromUnix(1700000000.25), true);
    // Folders made by the save are open to their owner only, and that includes the one in between.
    EXPECT_EQ(modeOf(history), 0700);
    EXPECT_EQ(modeOf(dir.path("data/Zizarer")), 0700);
    EXPECT_EQ(saved.fileIndexVersion, 1);
    EXPECT_EQ(saved.fullTreeVersion, 1);
    EXPECT_FALSE(saved.archivalWarning.has_value());
    EXPECT_EQ(saved.scan.nodes.size(), 6u) << "root and its five children";

    // 1700000000.25 seconds are 1700000000250000 microseconds, 16 digits that are filled up with
    // zeros to 20.
    const std::string name = "00001700000000250000-" + saved.id.text() + ".json";
    std::vector<std::string> files = dir.list("data/Zizarer/Scan History");
    // A directory listing has no fixed order. Once sorted, the dot names precede the digits, and
    // .index precedes .tree.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"." + saved.id.text() + ".index",
                                               "." + saved.id.text() + ".tree", name}));
    for (const auto& file : files) {
        EXPECT_EQ(modeOf(history + "/" + file), 0600) << file;
    }
    // Byte equality ties the returned object to the file: the companion versions set during the
    // save must be in both.
    EXPECT_EQ(readFile(history + "/" + name), saved.encode()) << "the record exactly as written";

    SnapshotHistoryListing listing = Store::load(history);
    ASSERT_EQ(listing.snapshots.size(), 1u);
    EXPECT_EQ(listing.unreadableCount, 0);
    EXPECT_FALSE(listing.limitReached);
    const SavedScanSnapshot& loaded = listing.snapshots[0];
    EXPECT_EQ(loaded.id, saved.id);
    EXPECT_EQ(loaded.savedAt, saved.savedAt);
    EXPECT_EQ(loaded.scan.started, scan.started);

    ScanResult reopened = ScanTreeArchive::read(loaded, history);
    // The record holds only the six top nodes, so the deeper ones can come only from the tree
    // file. Comparing the JSON text covers the whole scan in one check.
    EXPECT_EQ(scanjson::encode(reopened), scanjson::encode(scan));
    EXPECT_EQ(ScanFileIndex::compare(loaded, loaded, history, "", 10).changeCount, 0);
}

TEST(SnapshotHistoryStore, TwoSpellingsOfOneNameSaveReopenAndCompareAsTwoFiles) {
    // "café.txt" in NFC and in NFD beside it: two files to Linux.
    const std::string nfc = "caf\xC3\xA9.txt", nfd = "cafe\xCC\x81.txt";
    // A name in the scanned folder is kept in the record itself, one inside sub only in the
    // companions, so both depths are tried.
    for (const char* folder : {"", "sub/"}) {
        SCOPED_TRACE(*folder ? "one level below the scanned folder" : "in the scanned folder");
        TempDir dir;
        dir.write("tree/" + std::string(folder) + nfc, "nfc");
        // The contents are 3 and 4 bytes long, so mixing up the two files would also show in their
        // sizes.
        dir.write("tree/" + std::string(folder) + nfd, "nfd!");
        const ScanResult scan = scanFolder(dir.path("tree"));
        const std::string history = dir.path("history");
        SavedScanSnapshot saved;
        try {
            saved = Store::save(scan, history, Date::now(), true);
        } catch (const EngineError& error) {
            // Recording the failure and going on lets the second depth run as well; an escaping
            // exception would end the whole test.
            ADD_FAILURE() << "the save failed: " << error.message();
            continue;
        }
        EXPECT_FALSE(saved.archivalWarning.has_value()) << saved.archivalWarning.value_or("");
        SnapshotHistoryListing listing = Store::load(history);
        ASSERT_EQ(listing.snapshots.size(), 1u);
        EXPECT_EQ(listing.unreadableCount, 0);
        try {
            const ScanResult reopened = ScanTreeArchive::read(listing.snapshots[0], history);
            EXPECT_EQ(scanjson::encode(reopened), scanjson::encode(scan));
            EXPECT_EQ(ScanFileIndex::compare(saved, saved, history, "", 10).changeCount, 0);
        } catch (const EngineError& error) {
            ADD_FAILURE() << "reopening failed: " << error.message();
        }
    }
}

TEST(SnapshotHistoryStore, MissingFoldersAndSymbolicLinksInPlaceOfTheFolder) {
    TempDir dir;
    // For load, a missing folder is an empty history and no error. For trash it is an error, as
    // there is nothing to move.
    SnapshotHistoryListing empty = Store::load(dir.path("nothing"));
    EXPECT_TRUE(empty.snapshots.empty());
    EXPECT_EQ(empty.unreadableCount, 0);
    RecordingMover mover;
    EXPECT_EQ(errorOf([&] { Store::trash(Uuid::random(), dir.path("nothing"), mover); }).message(),
              Store::kNotDirectory);

    dir.mkdir("real");
    dir.symlink(dir.path("real"), "link");
    // The list is built before the loop starts, so all five calls have run by the time the first
    // error is checked.
    for (auto& error :
         {errorOf([&] { Store::save(sampleScan(), dir.path("link"), Date::now(), true); }),
          errorOf([&] { Store::load(dir.path("link")); }),
          errorOf([&] { Store::trash(Uuid::random(), dir.path("link"), mover); }),
          // A trailing slash would make lstat follow the link.
          errorOf([&] { Store::save(sampleScan(), dir.path("link/"), Date::now(), true); }),
          errorOf([&] { Store::load(dir.path("link/")); })}) {
        EXPECT_EQ(error.domain(), "SnapshotHistory");
        EXPECT_EQ(error.message(), Store::kNotDirectory);
    }
    dir.write("file", "x");
    EXPECT_EQ(errorOf([&] { Store::load(dir.path("file")); }).message(), Store::kNotDirectory);
    // The folder behind the link is still empty, so neither save wrote through it.
    EXPECT_TRUE(dir.list("real").empty());
}

TEST(SnapshotHistoryStore, FileNamesCarryMicrosecondsAndTheUpperCaseId) {
    // The id is given in lower case, while the names expected below carry it in upper case.
    Uuid id = *Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    EXPECT_EQ(Store::recordFileName(Date::fromUnix(1700000000.25), id),
              "00001700000000250000-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json");
    // Half a second before the epoch is -500000 microseconds; the filling zeros go after the sign,
    // not before it.
    EXPECT_EQ(Store::recordFileName(Date::fromUnix(-0.5), id),
              "-0000000000000500000-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json");
    // 1e300 seconds exceed a 64-bit count of microseconds by far, and converting such a double to
    // an integer is undefined in C++, so it has to be refused first.
    EXPECT_THROW(Store::recordFileName(Date{1e300}, id), EngineError);

    // Reading is more lenient than writing: a lower-case id and an upper-case extension are both
    // accepted.
    auto parsed =
        Store::filenameIdentity("00001700000000250000-e621e1f8-c36c-495a-93fc-0c247a3e6e5f.JSON");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->first, 1700000000250000);
    EXPECT_EQ(parsed->second, id);
    // The number needs no filling and may carry a sign. In "-5-E621" the first hyphen is that sign
    // and the second one the separator.
    EXPECT_EQ(Store::filenameIdentity("+5-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json")->first, 5);
    EXPECT_EQ(Store::filenameIdentity("-5-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json")->first, -5);
    // Among the faults are a missing number, a wrong separator, an id one digit short and a
    // doubled sign. The last number, twenty nines, lies beyond the 64-bit maximum of about 9.2 *
    // 10^18.
    for (const char* bad : {"notes.txt", "5-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.txt",
                            "-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json",
                            "5_E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json",
                            "x5-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json",
                            "5-E621E1F8-C36C-495A-93FC-0C247A3E6E5.json",
                            "+-5-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json",
                            "99999999999999999999-E621E1F8-C36C-495A-93FC-0C247A3E6E5F.json"}) {
        EXPECT_FALSE(Store::filenameIdentity(bad).has_value()) << bad;
    }
}

TEST(SnapshotHistoryStore, LoadCountsWhatItCannotReadAndOrdersTheRest) {
    TempDir dir;
    const std::string h = dir.path("h");
    SavedScanSnapshot older = recordAt(h, Date::fromUnix(1000));
    SavedScanSnapshot newer = recordAt(h, Date::fromUnix(2000));
    SavedScanSnapshot tieA = recordAt(h, Date::fromUnix(1500));
    SavedScanSnapshot tieB = recordAt(h, Date::fromUnix(1500));
    dir.write("h/notes.txt", "hello");
    // A record under a short name is still read; its number only orders it.
    SavedScanSnapshot shortName = recordAt(dir.path("elsewhere"), Date::fromUnix(3000));
    // The name says 7 microseconds but the record inside says 3000 seconds. The listing goes by
    // the date inside, so this record comes first, ahead of newer.
    dir.write("h/7-" + shortName.id.text() + ".json", shortName.encode());

    // Unreadable: too large, a symbolic link, a foreign id, a bad child name.
    {
        int fd = ::open((h + "/00000000000000000001-" + Uuid::random().text() + ".json").c_str(),
                        O_CREAT | O_WRONLY, 0600);
        // ftruncate sets the length without writing data, so the file is one byte over the limit
        // yet takes hardly any disk space.
        ASSERT_EQ(::ftruncate(fd, Store::kRecordByteLimit + 1), 0);
        ::close(fd);
    }
    dir.symlink(h + "/" + Store::recordFileName(older.savedAt, older.id),
                "h/00000000000000000002-" + Uuid::random().text() + ".json");
    // The content is a good record; only the id in the name differs from the one inside.
    dir.write("h/00000000000000000003-" + Uuid::random().text() + ".json", older.encode());
    SavedScanSnapshot dotted = older;
    // The new id is used both in the name and in the content, which leaves the child called ".."
    // as the only fault.
    dotted.id = Uuid::random();
    dotted.scan.nodes[1].name = dotted.scan.names->intern("..");
    dir.write("h/00000000000000000004-" + dotted.id.text() + ".json", dotted.encode());

    SnapshotHistoryListing listing = Store::load(h);
    // notes.txt counts as well, and with the four entries prepared above that makes five.
    EXPECT_EQ(listing.unreadableCount, 5);
    std::vector<Uuid> ids;
    for (const auto& s : listing.snapshots)
        ids.push_back(s.id);
    // Equal dates are ordered by the text of the id. The ids are random, so the expected order has
    // to be worked out at run time.
    const bool aFirst = tieA.id.text() < tieB.id.text();
    EXPECT_EQ(ids, (std::vector<Uuid>{shortName.id, newer.id, aFirst ? tieA.id : tieB.id,
                                      aFirst ? tieB.id : tieA.id, older.id}));
}

TEST(SnapshotHistoryStore, LoadExaminesOnlyThe512LargestTimestamps) {
    TempDir dir;
    dir.mkdir("h");
    // Made in another folder and then placed here under timestamp 1, below the 1000 to 1511 of the
    // other 512 files.
    SavedScanSnapshot valid = recordAt(dir.path("other"), Date::fromUnix(1));
    dir.write("h/00000000000000000001-" + valid.id.text() + ".json", valid.encode());
    for (int i = 0; i < 512; ++i) {
        // "{}" is well-formed JSON but no record, so each of these files is examined and counted
        // as unreadable.
        dir.write("h/" + std::to_string(1000 + i) + "-" + Uuid::random().text() + ".json", "{}");
    }
    SnapshotHistoryListing listing = Store::load(dir.path("h"));
    EXPECT_TRUE(listing.limitReached);
    EXPECT_EQ(listing.unreadableCount, 512);
    EXPECT_TRUE(listing.snapshots.empty())
        << "the valid record had the smallest timestamp and was not examined";
}

TEST(SnapshotHistoryStore, RecordAndStorageLimitsApplyOnlyWithCompanions) {
    // One date for every save, so every record encodes to the same size.
    const Date kAt = Date::fromUnix(1700000000.5);
    TempDir dir;
    const std::string h = dir.path("h");
    dir.mkdir("h");
    for (int i = 0; i < 512; ++i) {
        // These files are hidden and empty, yet their .json names are enough to count towards the
        // limit of 512 records.
        dir.write("h/.hidden-" + std::to_string(i) + ".json", "");
    }
    EXPECT_EQ(errorOf([&] { Store::save(sampleScan(), h, kAt, true); }).message(),
              Store::kRecordLimitReached);
    // The same full folder accepts a save without companions, as the limit does not apply to it.
    SavedScanSnapshot plain = Store::save(sampleScan(), h, kAt, false);
    EXPECT_FALSE(plain.fileIndexVersion.has_value());

    TempDir big;
    big.mkdir("h");
    // Stands for the size of the next record in the sums below, so that the budget can be met to
    // the byte.
    const int64_t recordBytes = static_cast<int64_t>(plain.encode().size());
    // A companion of an (empty) record file takes the whole budget.
    const Uuid owner = Uuid::random();
    // An index counts against the budget only if a record name carries its id, so the owner's file
    // has to exist, even without content.
    big.write("h/" + Store::recordFileName(kAt, owner), "");
    const std::string sparse = "h/." + owner.text() + ".index";
    int fd = ::open(big.path(sparse).c_str(), O_CREAT | O_WRONLY, 0600);
    // Index and new record together now equal the folder limit minus the margin exactly, and that
    // already counts as full.
    ASSERT_EQ(::ftruncate(fd, Store::kFolderByteLimit - Store::kFolderMargin - recordBytes), 0);
    ::close(fd);
    EXPECT_EQ(errorOf([&] { Store::save(sampleScan(), big.path("h"), kAt, true); }).message(),
              Store::kStorageLimitReached);
    // One byte less lets the record in, which shows where the boundary lies.
    ASSERT_EQ(::truncate(big.path(sparse).c_str(),
                         Store::kFolderByteLimit - Store::kFolderMargin - recordBytes - 1),
              0);
    SavedScanSnapshot squeezed = Store::save(sampleScan(), big.path("h"), kAt, true);
    EXPECT_TRUE(squeezed.archivalWarning.has_value())
        << "one byte of budget is not enough for a companion";
    EXPECT_FALSE(squeezed.fileIndexVersion.has_value());
}

// Hidden files that belong to no record (what a crashed save left) do not
// count against the 2 GB budget.
TEST(SnapshotHistoryStore, TheBudgetCountsOnlyFilesOfRecords) {
    TempDir dir;
    dir.mkdir("h");
    for (const char* suffix : {".index", ".tree", ".index-tmp"}) {
        const std::string name = "h/." + Uuid::random().text() + suffix;
        int fd = ::open(dir.path(name).c_str(), O_CREAT | O_WRONLY, 0600);
        // Each file alone has the size of the whole folder limit, so counting even one of them
        // would refuse the save.
        ASSERT_EQ(::ftruncate(fd, Store::kFolderByteLimit), 0);
        ::close(fd);
    }
    SavedScanSnapshot saved = Store::save(sampleScan(), dir.path("h"), Date::now(), true);
    EXPECT_TRUE(saved.fileIndexVersion.has_value());
    EXPECT_FALSE(saved.archivalWarning.has_value());
}

// A save moves what crashed saves left (hidden files of the store with no
// record, older than ten minutes) to the Trash; it deletes nothing and leaves
// young files, files of records and files that are not the store's.
TEST(SnapshotHistoryStore, SavesSweepWhatCrashedSavesLeftIntoTheTrash) {
    TempDir dir;
    const std::string h = dir.path("h");
    const SavedScanSnapshot kept = Store::save(sampleScan(), h, Date::now(), true);
    const std::string orphan = Uuid::random().text();
    // The first entry belongs to the saved record. The next five are leftovers of the store, while
    // ".notes.index" has no id and ".other" is not one of its suffixes.
    std::vector<std::string> old = {"." + kept.id.text() + ".index",
                                    "." + orphan + ".index",
                                    "." + orphan + ".tree",
                                    "." + orphan + ".tmp",
                                    "." + Uuid::random().text() + ".index-tmp",
                                    "." + Uuid::random().text() + ".tree-tmp",
                                    ".notes.index",
                                    "." + orphan + ".other"};
    const std::string young = "." + Uuid::random().text() + ".tree";
    for (const std::string& name : old) {
        // The first name is the real index of kept, so its content must stay; only its time is
        // changed.
        if (name != old.front())
            dir.write("h/" + name, "left over");
        // UTIME_OMIT leaves the access time alone. The modification time goes back 11 minutes,
        // just past the age of ten minutes from which files are swept.
        timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 11 * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, (h + "/" + name).c_str(), times, 0), 0);
    }
    // It has no record either, but it was written just now, so its age keeps it from the sweep.
    dir.write("h/" + young, "being written");
    RecordingMover mover;
    // The sweep runs on a save without companions too. The mover is handed in so that the test
    // sees the requests and the real Trash is not touched.
    Store::save(sampleScan(), h, Date::now(), false, {}, FileLayer::system(), &mover);
    std::sort(mover.moved.begin(), mover.moved.end());
    std::vector<std::string> expected;
    // Entry 0 has a record and entries 6 and 7 are not the store's, so 1 to 5 are the ones to
    // move.
    for (size_t i = 1; i <= 5; ++i)
        expected.push_back(h + "/" + old[i]);
    std::sort(expected.begin(), expected.end());
    // The lists must be equal, so a request to move the young file or a file of the record would
    // fail here too.
    EXPECT_EQ(mover.moved, expected);
    for (const std::string& name : old) {
        // The mover leaves files in place, so a name missing now could only have been deleted by
        // the save itself.
        EXPECT_EQ(::access((h + "/" + name).c_str(), F_OK), 0) << name << ": never deleted";
    }
}

// Fails the open of any name with the given suffix, with an errno or with an
// error of its own.
struct OpenFailer final : ForwardingFileLayer {
    std::string suffix;
    // When set, it is thrown instead of returning an errno, so a test can choose the text of the
    // error.
    std::optional<EngineError> thrown;
    // Names that do not match go to the system layer with their arguments unchanged, so the rest
    // of the save works on real files.
    int openAt(int d, const std::string& n, int f, mode_t m) override {
        if (n.size() > suffix.size() &&
            n.compare(n.size() - suffix.size(), suffix.size(), suffix) == 0) {
            if (thrown)
                throw *thrown;
            // Mirrors a failing openat, which sets errno and returns -1.
            errno = EACCES;
            return -1;
        }
        return system().openAt(d, n, f, m);
    }
};

TEST(SnapshotHistoryStore, CompanionFailuresBecomeAWarningOnASavedRecord) {
    struct Case {
        const char* name;
        const char* failingSuffix;
        std::string_view warning;
        std::string_view reason;
        bool index;
    };
    // A failed index costs the tree as well, while a failed tree leaves the index in place. That
    // is why the two cases expect different warnings and only the second expects an index.
    const std::vector<Case> cases = {
        {"index", ".index-tmp", Store::kWarningWithoutCompanions, ScanFileIndex::kCannotCreate,
         false},
        {"tree", ".tree-tmp", Store::kWarningIndexOnly, ScanTreeArchive::kCannotCreate, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        OpenFailer failer;
        failer.suffix = c.failingSuffix;
        SavedScanSnapshot saved =
            Store::save(sampleScan(), dir.root(), Date::now(), true, {}, failer);
        ASSERT_TRUE(saved.archivalWarning.has_value()) << c.name;
        // The warning is a fixed sentence, a space and then the message of the error that caused
        // it.
        EXPECT_EQ(*saved.archivalWarning, std::string(c.warning) + " " + std::string(c.reason))
            << c.name;
        EXPECT_EQ(saved.fileIndexVersion.has_value(), c.index) << c.name;
        EXPECT_FALSE(saved.fullTreeVersion.has_value()) << c.name;
        SnapshotHistoryListing listing = Store::load(dir.root());
        ASSERT_EQ(listing.snapshots.size(), 1u);
        // The warning has to be in the stored record too, not just in the object that save
        // returned.
        EXPECT_EQ(listing.snapshots[0].archivalWarning, saved.archivalWarning);
        // The files must agree with the versions in the record: no tree in either case, and an
        // index exactly where the record lists one.
        EXPECT_NE(::access(ScanTreeArchive::url(saved.id, dir.root()).c_str(), F_OK), 0) << c.name;
        EXPECT_EQ(::access(ScanFileIndex::url(saved.id, dir.root()).c_str(), F_OK) == 0, c.index)
            << c.name;
    }

    // A long failure description is cut to its first 512 characters.
    TempDir dir;
    OpenFailer failer;
    failer.suffix = ".index-tmp";
    std::string description;
    // é takes two bytes and x one, so cutting by bytes and cutting by characters give different
    // results.
    for (int i = 0; i < 1000; ++i)
        description += "\xC3\xA9x";  // 2,000 characters, 3,000 bytes
    failer.thrown = EngineError("Test", 1, description);
    SavedScanSnapshot saved = Store::save(sampleScan(), dir.root(), Date::now(), true, {}, failer);
    std::string prefix;
    // 256 pairs are 512 characters but 768 bytes. A cut at 512 bytes would end after 170 pairs and
    // one more é.
    for (int i = 0; i < 256; ++i)
        prefix += "\xC3\xA9x";
    EXPECT_EQ(*saved.archivalWarning, std::string(Store::kWarningWithoutCompanions) + " " + prefix);
}

TEST(SnapshotHistoryStore, CancellationFailsTheSaveAndLeavesNothing) {
    TempDir dir;
    CancellationToken cancelled;
    cancelled.cancel();
    // The token is cancelled before the save starts, and both kinds of save have to notice it,
    // with and without companions.
    EXPECT_THROW(Store::save(sampleScan(), dir.root(), Date::now(), true, cancelled),
                 CancelledError);
    EXPECT_THROW(Store::save(sampleScan(), dir.root(), Date::now(), false, cancelled),
                 CancelledError);

    // Cancelled while the index is being written (checked every 256 nodes).
    struct CancelOnOpen final : ForwardingFileLayer {
        CancellationToken token;
        int openAt(int d, const std::string& n, int f, mode_t m) override {
            // Cancelling at this open puts the request after the start of the save but before the
            // nodes are written. With more than 256 nodes at least one check falls into the
            // writing.
            if (n.find(".index-tmp") != std::string::npos)
                token.cancel();
            return system().openAt(d, n, f, m);
        }
    } layer;
    EXPECT_THROW(Store::save(sampleScan(600), dir.root(), Date::now(), true, layer.token, layer),
                 CancelledError);
    // This covers all three attempts: no record, companion or temporary may remain.
    EXPECT_TRUE(dir.list().empty());
}

TEST(SnapshotHistoryStore, RootsWithTooManyChildrenCannotBeSaved) {
    TempDir dir;
    ScanResult scan;
    scan.rootPath = "/r";
    DiskNode root;
    root.isDirectory = true;
    root.name = "r";
    // Children are a range of consecutive ids, here 1 to 999,999, so the nodes have to be added in
    // exactly that order.
    root.childStart = 1;
    root.childCount = 999'999;
    scan.nodes.push_back(root);
    for (int64_t i = 1; i <= 999'999; ++i) {
        DiskNode n;
        n.id = i;
        n.parentId = 0;
        // The names are all equal, which would be a fault of its own. The message expected below
        // shows that the count is checked before the names.
        n.name = "f";
        scan.nodes.push_back(n);
    }
    EngineError error = errorOf([&] { Store::save(scan, dir.path("h"), Date::now(), true); });
    EXPECT_EQ(error.domain(), "Snapshot");
    // With the root there are 1,000,000 nodes, and compact cannot shrink them because all are
    // direct children. That is below kNodeCap, so the limit for a saved record must be lower;
    // kBadRoot is also the message for too many nodes.
    EXPECT_EQ(error.message(), SnapshotArchive::kBadRoot);
    EXPECT_TRUE(dir.list("h").empty());
}

TEST(SnapshotHistoryStore, ExcessKeepsTheNewestNOfEachFolder) {
    std::vector<SavedScanSnapshot> records;
    for (int i = 0; i < 9; ++i) {
        // The dates of /a run from 0 to 800 and those of /b below from 0 to 100, so the records of
        // /b are among the oldest of all.
        records.emplace_back(Uuid::random(), Date{100.0 * i}, ScanResult{});
        records.back().scan.rootPath = "/a";
    }
    for (int i = 0; i < 3; ++i) {
        records.emplace_back(Uuid::random(), Date{50.0 * i}, ScanResult{});
        records.back().scan.rootPath = "/b";
    }
    // A limit of 6 would make three of the nine records of /a excess, yet nothing is returned: so
    // low a limit is not applied.
    EXPECT_TRUE(Store::excessSnapshots(records, 6).empty());
    EXPECT_TRUE(Store::excessSnapshots(records, 31).empty());
    std::vector<SavedScanSnapshot> excess = Store::excessSnapshots(records, 7);
    // Nine records less the seven to keep leave the two oldest of /a. /b has only three and loses
    // none, although they are older than most of /a, so the count runs for each folder separately.
    ASSERT_EQ(excess.size(), 2u);
    EXPECT_EQ(excess[0].id, records[0].id);
    EXPECT_EQ(excess[1].id, records[1].id);
    EXPECT_EQ(Store::excessSnapshots(records, 30).size(), 0u);
}

TEST(SnapshotHistoryStore, TrashMovesTheRecordFirstThenItsCompanions) {
    TempDir dir;
    const std::string h = dir.path("h");
    SavedScanSnapshot full = Store::save(sampleScan(), h, Date::now(), true);
    // Has no companions, so trashing it must ask for a single move.
    SavedScanSnapshot plain = Store::save(sampleScan(), h, Date::now(), false);

    RecordingMover mover;
    Store::trash(full.id, h, mover);
    // The record has to go first. If a later move fails, only hidden files without a record
    // remain, which a later save can sweep; the other way round, a record would list companions
    // that are gone.
    EXPECT_EQ(mover.moved, (std::vector<std::string>{h + "/" + Store::recordFileName(full.savedAt, full.id),
                                                     ScanFileIndex::url(full.id, h),
                                                     ScanTreeArchive::url(full.id, h)}));
    RecordingMover onlyRecord;
    Store::trash(plain.id, h, onlyRecord);
    EXPECT_EQ(onlyRecord.moved,
              (std::vector<std::string>{h + "/" + Store::recordFileName(plain.savedAt, plain.id)}));

    RecordingMover none;
    EXPECT_EQ(errorOf([&] { Store::trash(Uuid::random(), h, none); }).message(),
              Store::kUnavailable);
    EXPECT_TRUE(none.moved.empty());

    RecordingMover failing;
    failing.failOnCall = 2;
    // full can be trashed again because the first mover left its files in place. Now the record is
    // accepted, the index refused and the tree not asked for.
    EXPECT_EQ(errorOf([&] { Store::trash(full.id, h, failing); }).message(), "refused");
    EXPECT_EQ(failing.moved.size(), 1u) << "the first failure ends the trash";
}

TEST(SnapshotHistoryStore, PublishesByRenameWhereTheFileSystemHasNoHardLinks) {
    TempDir dir;
    FaultyFileLayer linkless;
    // Only calls of link are to fail. Three files are published, so the failure has to last beyond
    // the first call, which is what sticky is set for.
    linkless.filter = [](std::string_view op) { return op == "link"; };
    linkless.failAt = 1;
    linkless.sticky = true;
    // EPERM is what link reports on Linux when the file system does not support hard links.
    linkless.error = EPERM;
    SavedScanSnapshot saved =
        Store::save(sampleScan(), dir.root(), Date::now(), true, {}, linkless);
    EXPECT_EQ(saved.fullTreeVersion, 1);
    EXPECT_EQ(dir.list().size(), 3u) << "record and companions, no temporary";
    SnapshotHistoryListing listing = Store::load(dir.root());
    ASSERT_EQ(listing.snapshots.size(), 1u);
    // Reading the tree back shows that a file published by rename is whole and not merely present.
    EXPECT_EQ(ScanTreeArchive::read(listing.snapshots[0], dir.root()).nodes.size(),
              sampleScan().nodes.size());
}

// The index and the tree are written at once, the tree against the whole
// budget; it keeps only what the index leaves of it.
TEST(SnapshotHistoryStore, ATreeBeyondWhatTheIndexLeavesOfTheBudgetIsLeftOut) {
    const ScanResult scan = sampleScan(600);
    TempDir measure;
    // This save serves to measure how large the index and the tree of this very scan become; the
    // room left below is worked out from these sizes.
    SavedScanSnapshot full = Store::save(scan, measure.root(), Date::now(), true);
    struct stat index {}, tree {};
    ASSERT_EQ(::stat(ScanFileIndex::url(full.id, measure.root()).c_str(), &index), 0);
    ASSERT_EQ(::stat(ScanTreeArchive::url(full.id, measure.root()).c_str(), &tree), 0);
    // The new record's bytes are not part of the sum below, so half the tree has to be clearly
    // larger than they are.
    ASSERT_GT(tree.st_size, 8192) << "the record's own bytes must not decide the case";

    // An earlier record that seems to take all the folder's room but the
    // index and half the tree.
    struct LargeRecord final : ForwardingFileLayer {
        int64_t size = 0;
        // Runs the real call first and then changes only the size, and only for names ending in
        // .json, so no file of that size has to exist.
        int statAt(int d, const std::string& n, struct stat& s) override {
            int result = system().statAt(d, n, s);
            if (result == 0 && n.size() > 5 && n.compare(n.size() - 5, 5, ".json") == 0) {
                s.st_size = size;
            }
            return result;
        }
    } layer;
    // As an example, an index of 10,000 bytes and a tree of 20,000 would leave 20,000 bytes of
    // room. The index takes 10,000 of them, and the other 10,000 are too few for the tree.
    layer.size = Store::kFolderByteLimit - Store::kFolderMargin - index.st_size - tree.st_size / 2;
    TempDir dir;
    // Saved without the layer, it provides the .json file whose size the layer then overstates.
    Store::save(sampleScan(), dir.root(), Date::fromUnix(1000), false);
    SavedScanSnapshot saved = Store::save(scan, dir.root(), Date::fromUnix(2000), true, {}, layer);
    ASSERT_TRUE(saved.archivalWarning.has_value());
    EXPECT_EQ(*saved.archivalWarning, std::string(Store::kWarningIndexOnly) + " " +
                                          std::string(ScanTreeArchive::kStorageLimit));
    EXPECT_EQ(saved.fileIndexVersion, 1);
    EXPECT_FALSE(saved.fullTreeVersion.has_value());
    EXPECT_EQ(::access(ScanFileIndex::url(saved.id, dir.root()).c_str(), F_OK), 0);
    EXPECT_NE(::access(ScanTreeArchive::url(saved.id, dir.root()).c_str(), F_OK), 0);
    EXPECT_EQ(dir.list().size(), 3u) << "two records and the index, no temporary";
}

// Both companions are written before the index is fsynced and linked:
// whichever companion step fails, the record says what it has, and no
// temporary and no companion it does not list stays behind.
TEST(SnapshotHistoryStore, CompanionsFailingAfterBothAreWrittenLeaveOnlyWhatTheRecordLists) {
    struct Case {
        const char* name;
        const char* operation;
        const char* file;
        std::string_view warning;  // "" when both companions are saved
        std::string_view reason;
        bool index;
    };
    // A fault in the index drops the tree too, even if the tree itself was written without error,
    // while a fault in the tree leaves the index. A failed write is reported as not finished, a
    // failed fsync as not published.
    const std::vector<Case> cases = {
        {"index write", "write", ".index-tmp", Store::kWarningWithoutCompanions,
         ScanFileIndex::kCannotFinish, false},
        {"tree write", "write", ".tree-tmp", Store::kWarningIndexOnly,
         ScanTreeArchive::kCannotFinish, true},
        {"index fsync", "fsync", ".index-tmp", Store::kWarningWithoutCompanions,
         ScanFileIndex::kCannotPublish, false},
        {"tree fsync", "fsync", ".tree-tmp", Store::kWarningIndexOnly,
         ScanTreeArchive::kCannotPublish, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        FaultyFileLayer layer;
        // The filter refers to this string, so it has to live until the save is over.
        const std::string operation = c.operation;
        layer.filter = [&operation](std::string_view o) { return o == operation; };
        // Confines the fault to one temporary, so that the same operation still works for the
        // record and the other companion.
        layer.onlyFile = c.file;
        layer.failAt = 1;
        SavedScanSnapshot saved = Store::save(sampleScan(), dir.root(), Date::now(), true, {}, layer);
        ASSERT_TRUE(saved.archivalWarning.has_value()) << c.name;
        EXPECT_EQ(*saved.archivalWarning, std::string(c.warning) + " " + std::string(c.reason))
            << c.name;
        EXPECT_EQ(saved.fileIndexVersion.has_value(), c.index) << c.name;
        EXPECT_FALSE(saved.fullTreeVersion.has_value()) << c.name;
        // The folder is compared with an exact list of names, so a forgotten temporary or a
        // companion the record does not mention would fail the case.
        std::vector<std::string> expected = {Store::recordFileName(saved.savedAt, saved.id)};
        if (c.index) {
            expected.push_back(ScanFileIndex::fileName(saved.id));
        }
        std::vector<std::string> names = dir.list();
        std::sort(names.begin(), names.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(names, expected) << c.name;
    }
}
