// SPDX-License-Identifier: MIT
// The journal: its JSON form, its listing and its saves.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "diskcore/easymove/EasyMoveJournal.h"
#include "easymove/EasyMoveFixture.h"
#include "support/ErrorMessage.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

EasyMoveIdentity identity(uint64_t inode, uint16_t mode) {
    return {18446744073709551615ULL, inode, mode, 42, -5, 999999999, 1700000000, 1};
}

EasyMoveRecord sampleRecord(double created = 123.456) {
    EasyMoveRecord r;
    r.plan.id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000abcd");
    r.plan.source = "/data/Photos 2024/ü%#";
    r.plan.destination = "/mnt/backup/Photos";
    r.plan.bytes = 42;
    r.plan.leavesSourceLink = false;
    r.plan.copyRequired = true;
    r.plan.sourceParent = identity(1, 040755);
    r.plan.destinationParent = identity(2, 040700);
    EasyMoveDigest digest{};
    for (size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<uint8_t>(255 - i);
    r.plan.manifest[""] = {identity(3, 040755), std::nullopt};
    r.plan.manifest["a/b.txt"] = {identity(4, 0100644), digest};
    r.plan.exclusions = {"/data/skip"};
    r.created = Date{created};
    r.phase = EasyMoveRecord::Phase::linked;
    r.message = "Easy Move stopped: x.";
    r.destinationIdentity = identity(5, 040755);
    r.linkIdentity = identity(6, 0120777);
    return r;
}

}  // namespace

TEST(EasyMoveJournal, ARecordReadsBackExactlyAndOptionalsMayBeAbsentOrNull) {
    const EasyMoveRecord record = sampleRecord();
    EXPECT_EQ(EasyMoveJournal::decode(EasyMoveJournal::encoded(record)), record);

    auto json = nlohmann::json::parse(EasyMoveJournal::encoded(record));
    json["plan"].erase("leavesSourceLink");
    json["message"] = nullptr;
    json["unknownKey"] = {1, 2};
    const EasyMoveRecord read = EasyMoveJournal::decode(json.dump());
    EXPECT_FALSE(read.plan.leavesSourceLink);
    EXPECT_TRUE(read.plan.leavesLink()) << "an absent value leaves a link";
    EXPECT_FALSE(read.message);
    EXPECT_TRUE(EasyMoveJournal::decode(EasyMoveJournal::encoded(record), false).plan.manifest.empty());
}

TEST(EasyMoveJournal, DamagedRecordsAreRefused) {
    const std::string good = EasyMoveJournal::encoded(sampleRecord());
    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> damage;
    } cases[] = {
        {"unknown phase", [](auto& j) { j["phase"] = "moving"; }},
        {"mode out of range", [](auto& j) { j["plan"]["sourceParent"]["mode"] = 70000; }},
        {"fraction in an integer", [](auto& j) { j["plan"]["bytes"] = 1.5; }},
        {"negative inode", [](auto& j) { j["plan"]["sourceParent"]["inode"] = -1; }},
        {"missing plan", [](auto& j) { j.erase("plan"); }},
        {"bad UUID", [](auto& j) { j["plan"]["id"] = "not-a-uuid"; }},
        {"URL without scheme", [](auto& j) { j["plan"]["source"] = "/data/x"; }},
        {"short digest", [](auto& j) { j["plan"]["manifest"]["a/b.txt"]["digest"] = "AAAA"; }},
        {"digest not Base64", [](auto& j) { j["plan"]["manifest"]["a/b.txt"]["digest"] = std::string(43, '*') + "="; }},
        {"wrong type", [](auto& j) { j["plan"]["copyRequired"] = "yes"; }},
    };
    for (const Case& c : cases) {
        auto json = nlohmann::json::parse(good);
        c.damage(json);
        EXPECT_NE(errorMessage([&] { EasyMoveJournal::decode(json.dump()); }), "") << c.what;
    }
    EXPECT_NE(errorMessage([&] { EasyMoveJournal::decode(""); }), "") << "an empty file";
    EXPECT_NE(errorMessage([&] { EasyMoveJournal::decode(good + std::string(16, '\0')); }), "")
        << "zero bytes after the record";
}

TEST(EasyMoveJournal, FileURLsKeepEveryByte) {
    for (std::string path : std::vector<std::string>{"/", "/a b/ü", "/raw/\xff\x01%"}) {
        EXPECT_EQ(EasyMoveJournal::pathOfFileURL(EasyMoveJournal::fileURL(path)), path);
    }
    for (const char* bad : {"http:///x", "file://x", "file:///%zz", "file:///%00"}) {
        EXPECT_FALSE(EasyMoveJournal::pathOfFileURL(bad)) << bad;
    }
}

TEST(EasyMoveJournal, TheHistoryListsOnlyJournalFilesNewestFirst) {
    TempDir dir;
    auto store = quietStore(dir);
    EXPECT_TRUE(store.history().empty());
    EasyMoveRecord older = sampleRecord(10), newer = sampleRecord(20), tie = sampleRecord(10);
    newer.plan.id = *Uuid::parse("FFFFFFFF-0000-4000-8000-000000000001");
    tie.plan.id = *Uuid::parse("00000000-0000-4000-8000-000000000001");
    for (const auto& r : {older, newer, tie}) store.save(r);
    store.save(older);  // saved twice: one file, the latest version
    dir.write("journal/.8A8E1A9C-0000-4000-8000-000000000000", "half");
    dir.write("journal/UPPER.JSON", "{}");
    dir.write("journal/notes.txt", "x");

    const auto records = store.history();
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].id(), newer.id());
    EXPECT_EQ(records[1].id(), tie.id()) << "equal dates keep the file names' order";
    EXPECT_EQ(records[2].id(), older.id());
    EXPECT_TRUE(records[0].plan.manifest.empty()) << "the list keeps no manifests";
    EXPECT_EQ(store.history(true)[0].plan.manifest.size(), 2u);
}

// One bad journal file never hides the others: it is left out of the
// history and named with its reason, every other move stays listed and can
// be restored, and a restore of the bad one says why it cannot be read.
TEST(EasyMoveJournal, ADamagedJournalIsLeftOutAndNamedWhileEveryOtherMoveStaysRestorable) {
    const std::string format = "The data couldn’t be read because it isn’t in the correct format";
    struct Case {
        const char* what;
        std::function<void(const TempDir&, const std::string& path)> make;
        std::string reason;
    } cases[] = {
        {"empty", [](const TempDir& d, const std::string& p) { d.write(p, ""); }, format},
        {"cut short", [](const TempDir& d, const std::string& p) { d.write(p, "{\"broken"); }, format},
        {"a link", [](const TempDir& d, const std::string& p) { d.symlink(d.path("elsewhere"), p); },
         "Too many levels of symbolic links"},
        {"a folder", [](const TempDir& d, const std::string& p) { d.mkdir(p); }, "not a regular file"},
        {"an unknown phase",
         [](const TempDir& d, const std::string& p) {
             auto j = nlohmann::json::parse(EasyMoveJournal::encoded(sampleRecord()));
             j["phase"] = "nope";
             d.write(p, j.dump());
         },
         "The move journal has an unknown phase"},
        {"padded with zero bytes",
         [](const TempDir& d, const std::string& p) {
             d.write(p, EasyMoveJournal::encoded(sampleRecord()) + std::string(1 << 20, '\0'));
         },
         "holds a zero byte"},
        {"larger than any record",
         [](const TempDir& d, const std::string& p) {
             d.write(p, EasyMoveJournal::encoded(sampleRecord()));
             (void)!::truncate(d.path(p).c_str(), (off_t(1) << 30) + 1);
         },
         "larger than 1024 MiB"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.write("elsewhere", EasyMoveJournal::encoded(sampleRecord()));
        makeTree(dir, "src/tree", true);
        dir.mkdir("dst");
        auto store = quietStore(dir);
        const EasyMoveRecord good = store.execute(store.prepare(request(dir, "src/tree")));
        const std::string name = sampleRecord().id().text() + ".json";
        c.make(dir, "journal/" + name);

        const EasyMoveHistory history = quietStore(dir).readHistory();
        ASSERT_EQ(history.records.size(), 1u) << c.what;
        EXPECT_EQ(history.records[0].id(), good.id()) << c.what;
        ASSERT_EQ(history.unreadable.size(), 1u) << c.what;
        EXPECT_EQ(history.unreadable[0].name, name) << c.what;
        EXPECT_EQ(history.unreadable[0].reason, c.reason) << c.what;
        EXPECT_EQ(EasyMoveStore::unreadableSentence(history.unreadable),
                  "Move history leaves out a record it cannot read: " + dir.path("journal/" + name) + " (" + c.reason +
                      ").")
            << c.what;
        EXPECT_EQ(errorMessage([&] { store.rollback(sampleRecord().id()); }),
                  "Easy Move stopped: read move journal " + name + ": " + c.reason +
                      ". Open move history to recover or restore.")
            << c.what;
        EXPECT_EQ(store.rollback(good.id()).phase, EasyMoveRecord::Phase::restored) << c.what;
    }
    EXPECT_EQ(EasyMoveStore::unreadableSentence({{"a.json", "/j/a.json", "why"}, {"b.json", "/j/b.json", "how"}}),
              "Move history leaves out 2 records it cannot read: /j/a.json (why); /j/b.json (how).");
    EXPECT_EQ(EasyMoveStore::unreadableSentence({}), "");
}

// A save stopped half-way leaves its hidden temporary; the next store sweeps
// its own (named like a save's temporary, a plain file of this user, not
// touched for a while) and nothing else.
TEST(EasyMoveJournal, TemporariesOfInterruptedSavesAreSweptWhenTheStoreOpens) {
    TempDir dir;
    quietStore(dir);
    enum Kind { file, folder, link };
    struct Case {
        std::string name;
        Kind kind;
        bool old;
        bool otherOwner;
        bool swept;
    } cases[] = {
        {"." + Uuid::random().text(), file, true, false, true},
        {"." + Uuid::random().text(), file, false, false, false},
        {"." + Uuid::random().text(), file, true, true, false},
        {".8a8e1a9c-0000-4000-8000-000000000000", file, true, false, false},
        {".notes", file, true, false, false},
        {"." + Uuid::random().text() + ".json", file, true, false, false},
        {"." + Uuid::random().text(), folder, true, false, false},
        {"." + Uuid::random().text(), link, true, false, false},
    };
    const bool root = ::geteuid() == 0;
    for (const Case& c : cases) {
        const std::string path = dir.path("journal/" + c.name);
        if (c.kind == file) dir.write("journal/" + c.name, "{\"plan\":");
        if (c.kind == folder) dir.mkdir("journal/" + c.name);
        if (c.kind == link) dir.symlink(dir.path("elsewhere"), "journal/" + c.name);
        if (c.otherOwner && root) (void)!::lchown(path.c_str(), 4242, 4242);
        if (c.old) {
            const struct timespec anHourAgo[2] = {{::time(nullptr) - 3600, 0}, {::time(nullptr) - 3600, 0}};
            ::utimensat(AT_FDCWD, path.c_str(), anHourAgo, AT_SYMLINK_NOFOLLOW);
        }
    }
    quietStore(dir);
    for (const Case& c : cases) {
        if (c.otherOwner && !root) continue;  // giving a file away needs root
        EXPECT_EQ(standsAt(dir.path("journal/" + c.name)), !c.swept) << c.name;
    }
}

TEST(EasyMoveJournal, RecoveryPathsLieBesideTheSourceAndTheDestination) {
    EasyMoveRecord r;
    r.plan.id = *Uuid::parse("0a1b2c3d-0000-4000-8000-00000000abcd");
    r.plan.source = "/media/A/Photos";
    r.plan.destination = "/media/B/Photos";
    const std::vector<std::string> expected{"/media/A/.Zizarer-move-0A1B2C3D-0000-4000-8000-00000000ABCD",
                                            "/media/B/.Zizarer-move-0A1B2C3D-0000-4000-8000-00000000ABCD",
                                            "/media/A/.Zizarer-restore-0A1B2C3D-0000-4000-8000-00000000ABCD"};
    EXPECT_EQ(r.recoveryPaths(), expected);
}

TEST(EasyMoveJournal, AStoreIsNeverBuiltOnAFolderBehindALink) {
    TempDir dir;
    dir.mkdir("real");
    dir.symlink(dir.path("real"), "linked");
    // The given folder is resolved once: a linked home still works.
    EXPECT_EQ(EasyMoveStore(dir.path("linked/journal"), [](const auto&, const auto&) {}).journalDirectory(),
              dir.path("real/journal"));
    dir.write("file", "x");
    EXPECT_NE(errorMessage([&] { EasyMoveStore(dir.path("file/journal"), [](const auto&, const auto&) {}); }), "");
}
