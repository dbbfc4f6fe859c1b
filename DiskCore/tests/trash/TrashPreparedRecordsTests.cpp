// SPDX-License-Identifier: MIT
// A run's records written ahead: used by the moves they were written for,
// never left behind, and always durable before their item is renamed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "diskcore/trash/FreedesktopTrash.h"
#include "diskcore/trash/TrashInventory.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

const Date kPrepared = Date::fromUnix(1700000000.0);

struct Fixture {
    TempDir dir;
    double now = kPrepared.unixSeconds();
    std::string home = dir.path("home/.local/share/Trash");

    Fixture() {
        for (const char* name : {"a", "b", "c"}) {
            dir.write(std::string("work/") + name, name);
        }
    }

    FreedesktopTrashOptions options(FileLayer* layer = nullptr) {
        FreedesktopTrashOptions options;
        options.homeTrash = home;
        options.uid = ::getuid();
        options.topDirectory = [root = dir.root()](const std::string&) { return root; };
        options.now = [this] { return Date::fromUnix(now); };
        options.layer = layer;
        return options;
    }

    std::string item(const char* name) { return dir.path(std::string("work/") + name); }

    FileIdentity identity(const char* name) {
        struct stat status {};
        ::lstat(item(name).c_str(), &status);
        return FileIdentity::full(status);
    }

    std::set<std::string> names(const char* folder) {
        std::set<std::string> found;
        for (const auto& entry : std::filesystem::directory_iterator(home + "/" + folder)) {
            found.insert(entry.path().filename().string());
        }
        return found;
    }

    std::string info(const std::string& name) {
        std::ifstream in(home + "/info/" + name);
        return {std::istreambuf_iterator<char>(in), {}};
    }
};

bool exists(const std::string& path) {
    struct stat status {};
    return ::lstat(path.c_str(), &status) == 0;
}

// After "a" and "b" were prepared and "a" moved: the syncs between writing
// b's record and renaming "a" are `syncs`, the move wrote no record of its
// own, and the release leaves only a's record.
void expectSyncedBeforeTheMove(Fixture& f, FaultyFileLayer& layer, FreedesktopTrash& trash,
                               const std::vector<std::string>& expected) {
    const auto& log = layer.log();
    auto at = [&](const std::string& entry) {
        return std::find(log.begin(), log.end(), entry) - log.begin();
    };
    const auto created = at("open b.trashinfo");
    const auto renamed = at("rename a");
    ASSERT_LT(renamed, static_cast<long>(log.size()));
    std::vector<std::string> syncs;
    long lastSync = created;
    for (long i = created; i < renamed; ++i) {
        if (log[i].rfind("fsync", 0) == 0 || log[i].rfind("syncfs", 0) == 0) {
            syncs.push_back(log[i]);
            lastSync = i;
        }
    }
    EXPECT_EQ(syncs, expected);
    EXPECT_EQ(std::count(log.begin() + lastSync, log.end(), "open a.trashinfo"), 0)
        << "the move writes no second record";
    trash.release();
    EXPECT_EQ(f.names("info"), (std::set<std::string>{"a.trashinfo"}));
}

}  // namespace

TEST(TrashPreparedRecords, MovesUseTheirRecordsAndReleaseRemovesTheRest) {
    Fixture f;
    FreedesktopTrash trash(f.options());
    trash.prepare({f.item("a"), f.item("b"), f.item("c")});
    EXPECT_EQ(f.names("info"), (std::set<std::string>{"a.trashinfo", "b.trashinfo", "c.trashinfo"}));
    EXPECT_TRUE(f.names("files").empty());

    f.now += 2;  // the record keeps the time it was written
    EXPECT_EQ(trash.moveToTrash(f.item("a"), f.identity("a")), f.home + "/files/a");
    EXPECT_EQ(trash.moveToTrash(f.item("b"), f.identity("b")), f.home + "/files/b");
    EXPECT_EQ(f.info("a.trashinfo"), FreedesktopTrash::trashInfo(f.item("a"), kPrepared));
    EXPECT_TRUE(exists(f.item("c")));

    trash.release();
    EXPECT_EQ(f.names("files"), (std::set<std::string>{"a", "b"}));
    EXPECT_EQ(f.names("info"), (std::set<std::string>{"a.trashinfo", "b.trashinfo"}));
    EXPECT_TRUE(exists(f.item("c")));

    // After the release a move writes its own record again.
    EXPECT_EQ(trash.moveToTrash(f.item("c"), f.identity("c")), f.home + "/files/c");
    EXPECT_EQ(f.info("c.trashinfo"),
              FreedesktopTrash::trashInfo(f.item("c"), Date::fromUnix(f.now)));
}

TEST(TrashPreparedRecords, TheRecordIsSyncedBeforeItsItemMoves) {
    // One sync of the file system for the batch; where that fails, each
    // record and then the info folder.
    struct Case {
        const char* what;
        bool syncfsFails;
        std::vector<std::string> syncs;
    };
    const std::vector<Case> cases = {
        {"syncfs", false, {"syncfs "}},
        {"fsync of each record and the folder", true, {"syncfs  FAILED", "fsync ", "fsync ", "fsync "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        FaultyFileLayer layer;
        if (c.syncfsFails) {
            layer.filter = [](std::string_view operation) { return operation == "syncfs"; };
            layer.failAt = 1;
            layer.error = EINVAL;
        }
        FreedesktopTrash trash(f.options(&layer));
        trash.prepare({f.item("a"), f.item("b")});
        trash.moveToTrash(f.item("a"), f.identity("a"));
        expectSyncedBeforeTheMove(f, layer, trash, c.syncs);
    }
}

// A small batch is synced record by record and then the folder, never with
// a syncfs that would wait for the rest of the file system; a larger one
// takes the one syncfs, unless the system holds more other unwritten data
// than that syncfs should wait for. Either way every record is durable
// before its move.
TEST(TrashPreparedRecords, ASmallBatchIsSyncedRecordByRecord) {
    using Unwritten = std::function<std::optional<uint64_t>()>;
    struct Case {
        const char* what;
        size_t syncEachUpTo;
        Unwritten unwritten;
        std::vector<std::string> syncs;
        size_t whileUnwrittenUpTo = 1024;
    };
    const uint64_t twoRecords = 2 * FreedesktopTrash::kUnwrittenPerRecord;
    const std::vector<Case> cases = {
        {"a batch within the limit", 2, nullptr, {"fsync ", "fsync ", "fsync "}},
        {"a batch over it", 1, nullptr, {"syncfs "}},
        {"no limit (the default)", 0, nullptr, {"syncfs "}},
        {"a batch over it while much else is unwritten", 1, [=] { return std::optional(twoRecords + 1); },
         {"fsync ", "fsync ", "fsync "}},
        {"a batch over it with little else unwritten", 1, [=] { return std::optional(twoRecords); }, {"syncfs "}},
        {"a batch over it, the unwritten amount unknown", 1, [] { return std::optional<uint64_t>(); },
         {"syncfs "}},
        {"a batch too large to sync record by record while much is unwritten", 1,
         [=] { return std::optional(twoRecords + 1); }, {"syncfs "}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        FaultyFileLayer layer;
        FreedesktopTrashOptions options = f.options(&layer);
        options.syncEachUpTo = c.syncEachUpTo;
        options.unwrittenBytes = c.unwritten;
        options.syncEachWhileUnwrittenUpTo = c.whileUnwrittenUpTo;
        FreedesktopTrash trash(options);
        trash.prepare({f.item("a"), f.item("b")});
        EXPECT_EQ(trash.moveToTrash(f.item("a"), f.identity("a")), f.home + "/files/a");
        expectSyncedBeforeTheMove(f, layer, trash, c.syncs);
        EXPECT_EQ(f.info("a.trashinfo"), FreedesktopTrash::trashInfo(f.item("a"), Date::fromUnix(f.now)));
    }
}

// A large batch synced record by record shares the fsyncs among threads:
// each record is synced once, then the folder, all before the first move; a
// record whose fsync fails is removed and its item writes its own at its
// move.
TEST(TrashPreparedRecords, ALargeBatchSyncedRecordByRecordSyncsEachOnceBeforeAnyMove) {
    constexpr int kItems = 100;
    for (const bool oneFails : {false, true}) {
        SCOPED_TRACE(oneFails ? "the 40th fsync fails" : "every fsync works");
        Fixture f;
        std::vector<std::string> items;
        for (int i = 0; i < kItems; ++i) {
            const std::string name = "r" + std::to_string(i);
            f.dir.write("work/" + name, name);
            items.push_back(f.dir.path("work/" + name));
        }
        FaultyFileLayer layer;
        if (oneFails) {
            layer.filter = [](std::string_view operation) { return operation == "fsync"; };
            layer.failAt = 40;
            layer.error = EIO;
        }
        FreedesktopTrashOptions options = f.options(&layer);
        options.syncEachUpTo = kItems;
        FreedesktopTrash trash(options);
        trash.prepare(items);
        const auto written = f.names("info");
        EXPECT_EQ(written.size(), static_cast<size_t>(oneFails ? kItems - 1 : kItems));
        std::vector<std::string> log = layer.log();
        EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.rfind("fsync", 0) == 0; }),
                  kItems + 1);
        EXPECT_EQ(std::count(log.begin(), log.end(), "syncfs "), 0);
        for (int i = 0; i < kItems; ++i) {
            struct stat status {};
            ASSERT_EQ(::lstat(items[i].c_str(), &status), 0);
            EXPECT_EQ(trash.moveToTrash(items[i], FileIdentity::full(status)), f.home + "/files/r" + std::to_string(i));
        }
        trash.release();
        EXPECT_EQ(f.names("info").size(), static_cast<size_t>(kItems));
        EXPECT_EQ(f.names("files").size(), static_cast<size_t>(kItems));
    }
}

TEST(TrashPreparedRecords, TheSystemsUnwrittenDataIsKnown) {
    // Dirty plus Writeback of /proc/meminfo, which every Linux gives.
    EXPECT_TRUE(FreedesktopTrash::systemUnwrittenBytes().has_value());
}

TEST(TrashPreparedRecords, StaleTakenOrUnusedRecordsNeverStayBehind) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> between;  // after prepare, before the move of "a"
        bool moves;
        const char* trashedAs;
    };
    const std::vector<Case> cases = {
        {"a record older than the limit is replaced by a fresh one",
         [](Fixture& f) { f.now += FreedesktopTrash::kPreparedAge + 1; }, true, "a"},
        {"a name taken in files/ after the record moves the item under the next name",
         [](Fixture& f) { f.dir.write("home/.local/share/Trash/files/a", "other"); }, true, "a.2"},
        {"an item changed after the record stays, and so does nothing of its record",
         [](Fixture& f) { f.dir.write("work/a", "changed content"); }, false, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        FreedesktopTrash trash(f.options());
        const FileIdentity before = f.identity("a");
        trash.prepare({f.item("a")});
        c.between(f);
        if (c.moves) {
            EXPECT_EQ(trash.moveToTrash(f.item("a"), before),
                      f.home + "/files/" + c.trashedAs);
            EXPECT_EQ(f.info(std::string(c.trashedAs) + ".trashinfo"),
                      FreedesktopTrash::trashInfo(f.item("a"), Date::fromUnix(f.now)));
        } else {
            EXPECT_THROW(trash.moveToTrash(f.item("a"), before), EngineError);
            EXPECT_TRUE(exists(f.item("a")));
        }
        trash.release();
        std::set<std::string> expected;
        if (c.moves) {
            expected.insert(std::string(c.trashedAs) + ".trashinfo");
        }
        EXPECT_EQ(f.names("info"), expected);
    }
}

TEST(TrashPreparedRecords, EachRecordNamesItsOwnFolder) {
    // A batch's items come folder by folder, in any order, and reached
    // through links; each record written ahead holds the path its own folder
    // resolves to and serves its move, and a folder that leads elsewhere by
    // the time of the move gets a fresh record.
    struct Move {
        std::string item;      // relative to the fixture's root
        std::string recorded;  // the record's Path, relative to the root
        bool ahead;            // the record written with the batch serves it
    };
    struct Case {
        const char* what;
        std::vector<std::string> batch;
        std::function<void(Fixture&)> between;  // after prepare, before the moves
        std::vector<Move> moves;
    };
    const std::vector<Case> cases = {
        {"folders taking turns",
         {"work/a", "work/b", "other/x", "work/c", "other/y"},
         nullptr,
         {{"work/a", "work/a", true},
          {"other/x", "other/x", true},
          {"work/c", "work/c", true},
          {"other/y", "other/y", true},
          {"work/b", "work/b", true}}},
        {"a folder reached through a link, then the folder itself",
         {"link/x", "other/y"},
         nullptr,
         {{"link/x", "other/x", true}, {"other/y", "other/y", true}}},
        {"a link that leads elsewhere after the records were written",
         {"link/x", "link/y"},
         [](Fixture& f) {
             f.dir.write("elsewhere/x", "x");
             std::filesystem::remove(f.dir.path("link"));
             f.dir.symlink(f.dir.path("elsewhere"), "link");
         },
         {{"link/x", "elsewhere/x", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        for (const char* name : {"x", "y"}) {
            f.dir.write(std::string("other/") + name, name);
        }
        f.dir.symlink(f.dir.path("other"), "link");
        FreedesktopTrash trash(f.options());
        std::vector<std::string> batch;
        for (const std::string& item : c.batch) {
            batch.push_back(f.dir.path(item));
        }
        trash.prepare(batch);
        if (c.between) {
            c.between(f);
        }
        f.now += 2;  // a record written now shows it by its time
        for (const Move& move : c.moves) {
            SCOPED_TRACE(move.item);
            const std::string path = f.dir.path(move.item);
            struct stat status {};
            ASSERT_EQ(::lstat(path.c_str(), &status), 0);
            const std::string trashed = trash.moveToTrash(path, FileIdentity::of(status));
            const std::string name = trashed.substr(trashed.rfind('/') + 1);
            EXPECT_EQ(f.info(name + ".trashinfo"),
                      FreedesktopTrash::trashInfo(f.dir.path(move.recorded),
                                                  move.ahead ? kPrepared : Date::fromUnix(f.now)));
        }
        trash.release();
        EXPECT_EQ(f.names("info").size(), c.moves.size()) << "no record stays without its item";
    }
}

// The moves reuse the folders prepare() opened without links, but only while
// the folder's path still leads to the very folder: one replaced after the
// records were written is refused, or the item now at the path moves; what
// the old folder holds never goes to the Trash under the path's name.
TEST(TrashPreparedRecords, AFolderReplacedAfterItsRecordsIsNeverUsed) {
    struct Case {
        const char* what;
        std::function<void(Fixture&)> replace;  // after prepare, before the move of "a"
        bool moves;                              // the item at the path moves
    };
    const std::vector<Case> cases = {
        {"moved away, an empty folder in its place",
         [](Fixture& f) {
             ASSERT_EQ(::rename(f.dir.path("work").c_str(), f.dir.path("work-old").c_str()), 0);
             ASSERT_EQ(::mkdir(f.dir.path("work").c_str(), 0755), 0);
         },
         false},
        {"moved away, a link to it in its place",
         [](Fixture& f) {
             ASSERT_EQ(::rename(f.dir.path("work").c_str(), f.dir.path("work-old").c_str()), 0);
             f.dir.symlink(f.dir.path("work-old"), "work");
         },
         false},
        {"moved away, another folder with another name of the item in its place",
         [](Fixture& f) {
             ASSERT_EQ(::rename(f.dir.path("work").c_str(), f.dir.path("work-old").c_str()), 0);
             ASSERT_EQ(::mkdir(f.dir.path("work").c_str(), 0755), 0);
             ASSERT_EQ(::link(f.dir.path("work-old/a").c_str(), f.item("a").c_str()), 0);
         },
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f;
        FreedesktopTrash trash(f.options());
        trash.prepare({f.item("a"), f.item("b")});
        c.replace(f);
        struct stat status {};
        const bool found = ::lstat(f.item("a").c_str(), &status) == 0;
        const FileIdentity identity = found ? FileIdentity::full(status) : f.identity("a");
        if (c.moves) {
            EXPECT_EQ(trash.moveToTrash(f.item("a"), identity), f.home + "/files/a");
            EXPECT_FALSE(exists(f.item("a")));
        } else {
            EXPECT_THROW(trash.moveToTrash(f.item("a"), identity), EngineError);
        }
        EXPECT_TRUE(exists(f.dir.path("work-old/a"))) << "the old folder's item stays";
        trash.release();
        EXPECT_EQ(f.names("files"), c.moves ? std::set<std::string>{"a"} : std::set<std::string>{});
    }
}

// An item without its record (an orphan another tool or an older run left
// in files/) holds a name: no record is written ahead under it, since such a
// record would describe the orphan as the item and a file manager's
// "restore" would put it where the item belongs.
TEST(TrashPreparedRecords, NoRecordIsWrittenAheadForANameFilesHolds) {
    Fixture f;
    f.dir.write("home/.local/share/Trash/files/a", "an older, unrelated orphan");
    FreedesktopTrash trash(f.options());
    trash.prepare({f.item("a"), f.item("b")});
    EXPECT_EQ(f.names("info"), (std::set<std::string>{"a.2.trashinfo", "b.trashinfo"}));
    EXPECT_EQ(trash.moveToTrash(f.item("a"), f.identity("a")), f.home + "/files/a.2");
    trash.release();
    EXPECT_EQ(f.names("files"), (std::set<std::string>{"a", "a.2"}));
    EXPECT_EQ(f.names("info"), (std::set<std::string>{"a.2.trashinfo"}));
    EXPECT_EQ(f.info("a.2.trashinfo"), FreedesktopTrash::trashInfo(f.item("a"), kPrepared));
}

// A run killed at any point of its records written ahead leaves records
// without items (a zero-byte one too, which other Trash tools cannot parse).
// The next cleanup, or the next read of the Trash, removes those that run
// wrote and no move used, however young; the records of moved items stay.
TEST(TrashPreparedRecords, AKilledRunsUnusedRecordsGoAtTheNextStartOrRead) {
    struct Kill {
        const char* what;
        const char* operation;
        const char* onlyFile;
        long at;
        std::set<std::string> files;  // in files/ once killed
    };
    const std::vector<Kill> kills = {
        {"a record created, nothing written in it", "write", "b.trashinfo", 1, {}},
        {"every record written, before the first move", "rename", "", 1, {}},
        {"after the first move", "rename", "", 2, {"a"}},
    };
    const std::vector<std::pair<const char*, std::function<void(Fixture&)>>> nexts = {
        {"the next cleanup",
         [](Fixture& f) {
             FreedesktopTrash next(f.options());
             next.prepare({f.item("c")});
             next.release();
         }},
        {"the next read of the Trash",
         [](Fixture& f) {
             TrashInventoryOptions read;
             read.homeTrash = f.home;
             read.uid = ::getuid();
             TrashInventory::measure(read, {});
         }},
    };
    for (const Kill& kill : kills) {
        for (const auto& [next, run] : nexts) {
            SCOPED_TRACE(std::string(kill.what) + ", then " + next);
            Fixture f;
            {
                FaultyFileLayer layer;
                layer.filter = [&](std::string_view operation) { return operation == kill.operation; };
                layer.onlyFile = kill.onlyFile;
                layer.failAt = kill.at;
                layer.crash = true;
                FreedesktopTrash killed(f.options(&layer));
                killed.prepare({f.item("a"), f.item("b"), f.item("c")});
                for (const char* name : {"a", "b", "c"}) {
                    try {
                        killed.moveToTrash(f.item(name), f.identity(name));
                    } catch (const std::exception&) {
                    }
                }
                killed.release();
                ASSERT_TRUE(layer.triggered());
            }
            ASSERT_EQ(f.names("files"), kill.files);
            ASSERT_FALSE(f.names("info").empty()) << "the kill leaves records behind";
            run(f);
            std::set<std::string> used;
            for (const std::string& name : kill.files) used.insert(name + ".trashinfo");
            EXPECT_EQ(f.names("info"), used);
            EXPECT_EQ(f.names("files"), kill.files);
        }
    }
}

// The sweep removes only what this program wrote ahead: a record another
// tool wrote a moment ago (its item not moved yet) and the records of a run
// still under way stay.
TEST(TrashPreparedRecords, TheSweepLeavesOtherToolsAndLiveRunsRecordsAlone) {
    Fixture f;
    f.dir.write("home/.local/share/Trash/info/theirs.trashinfo", "[Trash Info]\nPath=/x/theirs\n");
    f.dir.write("home/.local/share/Trash/info/empty.trashinfo", "");
    FreedesktopTrash running(f.options());
    running.prepare({f.item("a"), f.item("b")});
    FreedesktopTrash next(f.options());
    next.prepare({f.item("c")});
    next.release();
    TrashInventoryOptions read;
    read.homeTrash = f.home;
    read.uid = ::getuid();
    TrashInventory::measure(read, {});
    EXPECT_EQ(f.names("info"),
              (std::set<std::string>{"a.trashinfo", "b.trashinfo", "empty.trashinfo", "theirs.trashinfo"}));
    EXPECT_EQ(running.moveToTrash(f.item("a"), f.identity("a")), f.home + "/files/a");
    running.release();
    EXPECT_EQ(f.names("info"), (std::set<std::string>{"a.trashinfo", "empty.trashinfo", "theirs.trashinfo"}));
}
