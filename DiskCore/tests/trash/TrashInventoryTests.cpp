// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "diskcore/foundation/Paths.h"
#include "diskcore/process/ProcessRunner.h"
#include "diskcore/scan/DiskScanner.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "diskcore/trash/TrashInfoRecord.h"
#include "diskcore/trash/TrashInventory.h"
#include "support/ChildRun.h"
#include "support/EngineErrorOf.h"
#include "support/FakeDirectoryReader.h"
#include "support/PrivateMounts.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

// A fixed clock for the mover, 2023-11-14 22:13:20 UTC, so the records it writes do not depend on
// when the test runs.
const Date kDeletion = Date::fromUnix(1700000000.0);

// Points the inventory at the Trash inside the TempDir, the same folder trashFile moves items to.
// Tests that need other volumes fill topDirectories themselves.
TrashInventoryOptions homeOnly(const TempDir& dir) {
    TrashInventoryOptions options;
    options.homeTrash = dir.path("data/Trash");
    options.uid = ::getuid();
    return options;
}

// Moves `relative` (written first) into the home Trash of `dir` with the real mover.
std::string trashFile(const TempDir& dir, const std::string& relative, size_t bytes) {
    dir.writeSized(relative, bytes);
    FreedesktopTrashOptions options;
    options.homeTrash = dir.path("data/Trash");
    options.uid = ::getuid();
    // Gives the same top directory for every path, so the mover's choice does not depend on the
    // mounts of the machine running the test.
    options.topDirectory = [root = dir.root()](const std::string&) { return root; };
    options.now = [] { return kDeletion; };
    return FreedesktopTrash(options).moveToTrash(dir.path(relative));
}

// Writes one line per item in the report's order, such as "report.txt <- ~/work/report.txt dated".
// An unknown origin shows as "?", and the words for a date and a folder appear only when they
// apply.
std::string describe(const TrashInventoryReport& report, const std::string& base) {
    std::string out;
    for (const TrashItem& item : report.items) {
        std::string from(item.originalPath.value_or("?"));
        // rfind starting at position 0 can match only at the start, so this is a prefix test.
        // Replacing the prefix with "~" keeps the random temporary path out of the expected text.
        if (from.rfind(base, 0) == 0) {
            from = "~" + from.substr(base.size());
        }
        out += std::string(item.name) + " <- " + from + (item.deletionDate ? " dated" : "") +
               (item.isDirectory ? " dir" : "") + "\n";
    }
    return out;
}

}  // namespace

TEST(TrashInfoRecord, ReadsTheTrashInfoGroupAndItsTwoKeys) {
    struct Case {
        const char* text;
        const char* path;  // nullptr: not a valid record
        // Separate from the path because a bad date does not spoil a record: 30 February, month 13
        // and "yesterday" all leave a valid record without a date.
        bool dated;
    };
    // The rows fix the rules of the parser: the first Path wins, the keys come in either order,
    // CRLF line ends are accepted, and keys of another group are ignored. A missing or empty Path,
    // a broken escape (%2, %zz) or an encoded zero byte refuses the whole record.
    const Case cases[] = {
        {"[Trash Info]\nPath=/home/me/a%20b\nDeletionDate=2024-02-29T10:11:12\n", "/home/me/a b", true},
        {"[Trash Info]\r\nPath=/x\r\nDeletionDate=2024-01-01T00:00:00\r\n", "/x", true},
        {"[Trash Info]\nPath=docs/r%C3%A9sum%C3%A9.pdf\n", "/mnt/usb/docs/résumé.pdf", false},
        {"[Trash Info]\nPath=/first\nPath=/second\n", "/first", false},
        {"[Trash Info]\nDeletionDate=2024-01-01T00:00:00\nPath=/late\n", "/late", true},
        {"[Trash Info]\nPath=/x\nDeletionDate=2023-02-30T00:00:00\n", "/x", false},
        {"[Trash Info]\nPath=/x\nDeletionDate=2023-13-01T00:00:00\n", "/x", false},
        {"[Trash Info]\nPath=/x\nDeletionDate=yesterday\n", "/x", false},
        {"[Other]\nPath=/x\n[Trash Info]\nPath=/y\n", "/y", false},
        {"Path=/outside\n", nullptr, false},
        {"[Trash Info]\nPath=\n", nullptr, false},
        {"[Trash Info]\nPath=/a%2\n", nullptr, false},
        {"[Trash Info]\nPath=/a%zz\n", nullptr, false},
        {"[Trash Info]\nPath=/a%00b\n", nullptr, false},
        {"[Trash Info]\nDeletionDate=2024-01-01T00:00:00\n", nullptr, false},
        {"", nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The second argument is the folder a relative Path is joined to, so
        // docs/r%C3%A9sum%C3%A9.pdf becomes /mnt/usb/docs/résumé.pdf. Absolute paths come out
        // without it.
        auto record = TrashInfoRecord::parse(c.text, "/mnt/usb");
        if (!c.path) {
            EXPECT_FALSE(record.has_value());
            continue;
        }
        ASSERT_TRUE(record.has_value());
        EXPECT_EQ(record->originalPath, c.path);
        EXPECT_EQ(record->deletionDate.has_value(), c.dated);
    }
    time_t local = 0;
    struct tm fields {};
    // struct tm counts years from 1900 and months from 0, so 124 and 1 stand for February 2024.
    fields.tm_year = 2024 - 1900;
    fields.tm_mon = 1;
    fields.tm_mday = 29;
    fields.tm_hour = 10;
    fields.tm_min = 11;
    fields.tm_sec = 12;
    // Minus one lets mktime find out whether summer time applies. The record's date is local time,
    // so the expected value has to be worked out in the zone of the machine running the test.
    fields.tm_isdst = -1;
    local = ::mktime(&fields);
    EXPECT_EQ(TrashInfoRecord::parse(cases[0].text, "/")->deletionDate,
              Date::fromUnix(static_cast<double>(local)));
}

// The record is read as a small regular file and never through a link.
TEST(TrashInfoRecord, ReadsOnlySmallRegularFilesWithoutFollowingLinks) {
    TempDir dir;
    dir.write("info/ok.trashinfo", "[Trash Info]\nPath=/ok\n");
    dir.write("elsewhere.trashinfo", "[Trash Info]\nPath=/secret\n");
    dir.symlink(dir.path("elsewhere.trashinfo"), "info/link.trashinfo");
    // The text ahead of the filler is 23 bytes, so the file is kMaxBytes + 23 long. Its Path line
    // is valid and near the start, so only the size can be the reason to refuse it.
    dir.write("info/big.trashinfo",
              "[Trash Info]\nPath=/big\n" + std::string(TrashInfoRecord::kMaxBytes, '#'));
    dir.mkdir("info/folder.trashinfo");
    // An ordinary blocking open of a FIFO for reading waits until a writer comes. None comes here,
    // so a reader that opened it that way would hang the test instead of failing it.
    ASSERT_EQ(::mkfifo(dir.path("info/fifo.trashinfo").c_str(), 0600), 0);
    // Records are named relative to this open folder. The test owns the descriptor and closes it
    // after the last read.
    int info = ::open(dir.path("info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(info, 0);
    EXPECT_EQ(TrashInfoRecord::read(info, "ok.trashinfo", "/")->originalPath, "/ok");
    for (const char* name : {"link.trashinfo", "big.trashinfo", "folder.trashinfo",
                             "fifo.trashinfo", "missing.trashinfo"}) {
        EXPECT_FALSE(TrashInfoRecord::read(info, name, "/").has_value()) << name;
    }
    // A record of the largest size is read whole, and a short one read after
    // it holds nothing of it.
    std::string largest = "[Trash Info]\nPath=/largest\n";
    const std::string dated = "\nDeletionDate=2024-01-01T00:00:00\n";
    // The filler takes exactly the bytes left over, so the file is kMaxBytes long to the byte. The
    // date stands at the very end and is found only if the last bytes are read; its leading line
    // feed ends the filler line.
    largest += std::string(TrashInfoRecord::kMaxBytes - largest.size() - dated.size(), '#') + dated;
    dir.write("info/largest.trashinfo", largest);
    auto record = TrashInfoRecord::read(info, "largest.trashinfo", "/");
    ASSERT_TRUE(record.has_value());
    EXPECT_TRUE(record->deletionDate.has_value());
    record = TrashInfoRecord::read(info, "ok.trashinfo", "/");
    ASSERT_TRUE(record.has_value());
    EXPECT_EQ(record->originalPath, "/ok");
    // ok.trashinfo has no date line, so a date here could only be left over from the larger record
    // read just before.
    EXPECT_FALSE(record->deletionDate.has_value());
    ::close(info);
}

TEST(TrashInventory, ListsTheHomeTrashWithWhereEachItemCameFrom) {
    TempDir dir;
    trashFile(dir, "work/report.txt", 10000);
    // Has the same base name as the file before, so the mover has to store it under another name,
    // report.txt.2, while its record keeps the original path.
    trashFile(dir, "work/other/report.txt", 300);
    dir.write("data/Trash/files/stray", "no record");
    // An empty Path makes the record invalid. The item "bad" is then listed with an unknown
    // origin, just like "stray", which has no record.
    dir.write("data/Trash/info/bad.trashinfo", "[Trash Info]\nPath=\n");
    dir.write("data/Trash/files/bad", "bad record");

    TrashInventoryReport report = TrashInventory::measure(homeOnly(dir), {});
    ASSERT_EQ(report.locations.size(), 1u);
    EXPECT_TRUE(report.locations[0].location.isHome);
    // Missing and invalid records do not count as skipped: the items themselves were still
    // measured.
    EXPECT_EQ(report.skipped, 0);
    std::string listed = describe(report, dir.root());
    EXPECT_NE(listed.find("report.txt <- ~/work/report.txt dated\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("report.txt.2 <- ~/work/other/report.txt dated\n"), std::string::npos)
        << listed;
    EXPECT_NE(listed.find("stray <- ?\n"), std::string::npos) << listed;
    EXPECT_NE(listed.find("bad <- ?\n"), std::string::npos) << listed;
    EXPECT_EQ(report.items.size(), 4u);
    for (const TrashItem& item : report.items) {
        if (item.name == "report.txt.2") {
            // With a record the name comes from the original path, so the mover's ".2" is gone.
            // Without one, as for "stray" below, it falls back to the name in the Trash.
            EXPECT_EQ(item.originalName(), "report.txt");
            EXPECT_EQ(report.trashedPath(item), dir.path("data/Trash/files/report.txt.2"));
        }
        if (item.name == "stray") {
            EXPECT_EQ(item.originalName(), "stray");
        }
    }
    // Allocated bytes are counted in whole disk blocks and vary with the file system, so only a
    // lower bound can be checked.
    EXPECT_GE(report.allocatedBytes(), 10000);
}

// A home Trash in `dir` of more items than one reader of records takes
// ("item 0" ... from "/from/0" ...), dated across the change to summer time;
// one item in a thousand has no record.
constexpr int kLargeTrashItems = 2 * 4096 + 7;
// A winter date, a summer date, and a time inside the hour that Central European clocks skip on 31
// March 2024. Neighbouring records differ in their season, so a reader that carried summer time
// over from one record to the next would give wrong dates.
const char* const kLargeTrashDates[] = {"2024-01-15T08:00:00", "2024-07-15T08:00:00", "2024-03-31T02:30:00"};

void writeLargeTrash(const TempDir& dir) {
    for (int i = 0; i < kLargeTrashItems; ++i) {
        const std::string name = "item " + std::to_string(i);
        dir.write("data/Trash/files/" + name, "x");
        // Leaves out the records of items 999, 1999 and so on up to 7999: eight of the 8199 items.
        if (i % 1000 != 999) {
            dir.write("data/Trash/info/" + name + ".trashinfo",
                      "[Trash Info]\nPath=/from/" + std::to_string(i) +
                          "\nDeletionDate=" + kLargeTrashDates[i % 3] + "\n");
        }
    }
}

// A Trash of more items than one reader takes has its records read by
// several at once: every item gets its own record, dates across the change
// to summer time included, and items without one stay without.
TEST(TrashInventory, ALargeTrashHasEveryItemsRecordRead) {
    TempDir dir;
    writeLargeTrash(dir);
    TrashInventoryReport report = TrashInventory::measure(homeOnly(dir), {});
    ASSERT_EQ(report.items.size(), static_cast<size_t>(kLargeTrashItems));
    int recorded = 0;
    for (const TrashItem& item : report.items) {
        // Skips the five characters of "item " and takes the index from the name, so the checks do
        // not rely on the order of the report.
        const int i = std::stoi(std::string(item.name.substr(5)));
        ASSERT_EQ(item.originalPath.has_value(), i % 1000 != 999) << item.name;
        if (!item.originalPath) {
            continue;
        }
        ++recorded;
        EXPECT_EQ(*item.originalPath, "/from/" + std::to_string(i));
        // The expected date comes from parsing the same text alone on this thread, which makes the
        // comparison hold in whatever time zone the test runs.
        const std::string text = std::string("[Trash Info]\nPath=/x\nDeletionDate=") + kLargeTrashDates[i % 3] + "\n";
        EXPECT_EQ(item.deletionDate, TrashInfoRecord::parse(text, "/")->deletionDate) << item.name;
    }
    // 8199 items less 8 without a record gives 8191. The count shows that the loop did not pass by
    // skipping items.
    EXPECT_EQ(recorded, kLargeTrashItems - kLargeTrashItems / 1000);
}

// The names of a large Trash move among its records' texts while the
// records are read, and the storage they were listed into goes: every item
// keeps its own name, whether it ends where the item came from, differs
// from it, or has no record at all.
TEST(TrashInventory, ALargeTrashsItemsKeepTheirNamesOnceTheListingIsGone) {
    TempDir dir;
    constexpr int kItems = 3 * 4096 + 11;
    for (int i = 0; i < kItems; ++i) {
        // Every third name gets " été", whose accented letters take two bytes each, so names
        // differ in length and are not plain ASCII.
        const std::string name = "photo " + std::to_string(i) + (i % 3 == 0 ? " \xC3\xA9t\xC3\xA9" : "");
        dir.write("data/Trash/files/" + name, "x");
        if (i % 5 == 4) {
            continue;  // no record
        }
        // Even items come from a path that ends in their own name, odd ones from a path that does
        // not. Item 6 is "photo 6 été" from /home/someone/photo 6 été, item 7 comes from
        // /elsewhere/7, and item 9 has no record.
        const std::string from = i % 2 == 0 ? "/home/someone/" + name : "/elsewhere/" + std::to_string(i);
        dir.write("data/Trash/info/" + name + ".trashinfo",
                  "[Trash Info]\nPath=" + from + "\nDeletionDate=2024-01-15T08:00:00\n");
    }
    // Held in an optional so that reset can destroy the measured report while the copy lives on.
    // The checks then read names and paths through the copy alone.
    std::optional<TrashInventoryReport> measured = TrashInventory::measure(homeOnly(dir), {});
    const TrashInventoryReport report = *measured;
    measured.reset();
    ASSERT_EQ(report.items.size(), static_cast<size_t>(kItems));
    std::vector<bool> seen(kItems, false);
    for (const TrashItem& item : report.items) {
        ASSERT_EQ(item.name.substr(0, 6), "photo ") << item.name;
        // stoi stops at the first character that is no digit, so the " été" ending does not
        // disturb the index.
        const int i = std::stoi(std::string(item.name.substr(6)));
        // Together with the size check above, refusing an index seen before proves that each of
        // the 12299 items appears exactly once.
        ASSERT_TRUE(i >= 0 && i < kItems && !seen[i]) << item.name;
        seen[i] = true;
        const std::string name = "photo " + std::to_string(i) + (i % 3 == 0 ? " \xC3\xA9t\xC3\xA9" : "");
        EXPECT_EQ(item.name, name);
        EXPECT_EQ(report.trashedPath(item), dir.path("data/Trash/files/" + name));
        if (i % 5 == 4) {
            EXPECT_FALSE(item.originalPath) << name;
        } else {
            EXPECT_EQ(item.originalPath.value_or("?"),
                      i % 2 == 0 ? "/home/someone/" + name : "/elsewhere/" + std::to_string(i));
        }
    }
}

// Readers the system refuses a thread leave their runs of records to the
// measuring thread: the inventory lists what it lists with every thread.
TEST(TrashInventory, ReadersTheSystemRefusesLeaveTheirRecordsToTheCaller) {
    TempDir dir;
    writeLargeTrash(dir);
    // Gives the whole inventory as one text, so the same function can produce the expected answer
    // here and the answer under a thread limit.
    auto listed = [&] {
        TrashInventoryReport report = TrashInventory::measure(homeOnly(dir), {});
        std::vector<std::string> lines;
        for (const TrashItem& item : report.items) {
            lines.push_back(std::string(item.name) + " <- " + std::string(item.originalPath.value_or("?")) +
                            (item.deletionDate ? " dated" : ""));
        }
        // Sorting takes the order of the items out of the comparison: only their names, origins
        // and dates have to agree.
        std::sort(lines.begin(), lines.end());
        std::string out;
        for (const std::string& line : lines) {
            out += line + "\n";
        }
        return out;
    };
    const std::string expected = listed();
    // 8198 is the last index, so the expected list is known to hold the record at the far end
    // before the limited runs are compared with it. Without this, two equally incomplete lists
    // would pass as equal.
    ASSERT_NE(expected.find("\nitem 8198 <- /from/8198 dated\n"), std::string::npos);
    lendToThreadLimitedUser(dir.root());
    // Zero extra threads leaves all the records to the caller; one lets a single helper start and
    // leaves the rest.
    for (int extra : {0, 1}) {
        auto answer = withThreadLimit(extra, listed, 60);
        if (!answer) {
            GTEST_SKIP() << "limiting threads needs root";
        }
        EXPECT_EQ(*answer, expected) << extra << " threads beside the caller";
    }
}

// The report keeps what it read after the walks that measured it are gone:
// names with a line feed or a percent sign, decoded original paths, dates,
// folders with their contents' size, in two Trash folders, the home one
// reached through a link, read from a copy that outlives the report.
TEST(TrashInventory, ItemsKeepTheirNamesPathsAndDatesWhateverOutlivesTheMeasurement) {
    TempDir dir;
    const std::string uid = std::to_string(::getuid());
    // The %s is a marker replaced as text and not a printf format, because the paths put in its
    // place contain percent escapes of their own, such as %0A.
    const std::string record = "[Trash Info]\nPath=%s\nDeletionDate=2024-01-01T00:00:00\n";
    // Creates the root before its two subfolders and sets mode 0700 with chmod, which the umask
    // does not alter. A failed ASSERT leaves only this lambda, not the test.
    auto trashFolder = [&](const std::string& root) {
        for (const std::string& folder : {root, root + "/files", root + "/info"}) {
            dir.mkdir(folder);
            ASSERT_EQ(::chmod(dir.path(folder).c_str(), 0700), 0);
        }
    };
    // Writes only the record; the item in files/ is written separately, so a folder can be an item
    // too. An empty path writes no record.
    auto item = [&](const std::string& root, const std::string& name, const std::string& path) {
        if (!path.empty()) {
            std::string text = record;
            text.replace(text.find("%s"), 2, path);
            dir.write(root + "/info/" + name + ".trashinfo", text);
        }
    };
    trashFolder("data/Trash");
    trashFolder("volume/.Trash-" + uid);
    // The home Trash is given below as link/Trash, while its real place is data/Trash.
    dir.symlink("data", "link");
    dir.write("data/Trash/files/line\nbreak", std::string(100, 'n'));
    // %0A decodes to a line feed, so the original path holds the same raw character as the name in
    // files/. In the next item %25 and %20 give a percent sign and a space.
    item("data/Trash", "line\nbreak", "/home/owner/line%0Abreak");
    dir.write("data/Trash/files/100% sure", std::string(100, 'p'));
    item("data/Trash", "100% sure", "/home/owner/100%25%20sure");
    for (const char* part : {"a", "b", "c"}) {
        // The literal is split after \x9c because a hex escape takes every hex digit that follows,
        // and the "b" of "bersicht" is one.
        dir.write(std::string("data/Trash/files/\xc3\x9c" "bersicht/") + part, std::string(5000, 'u'));
    }
    item("data/Trash", "\xc3\x9c" "bersicht", "/home/owner/%C3%9Cbersicht");
    dir.write("data/Trash/files/stray", "no record");
    dir.write("volume/.Trash-" + uid + "/files/photo.jpg", std::string(100, 'j'));
    // A relative Path on a volume is joined to the volume's top directory, so this one becomes
    // volume/pictures/photo.jpg.
    item("volume/.Trash-" + uid, "photo.jpg", "pictures/photo.jpg");

    TrashInventoryOptions options;
    options.homeTrash = dir.path("link/Trash");
    options.uid = ::getuid();
    options.topDirectories = {dir.path("volume")};
    std::optional<TrashInventoryReport> copy;
    {
        // The report dies at the end of this scope, so everything checked afterwards has to be
        // held by the copy.
        const TrashInventoryReport report = TrashInventory::measure(options, {});
        copy = report;
    }
    const std::optional<Date> dated = TrashInfoRecord::parse(
        "[Trash Info]\nPath=/x\nDeletionDate=2024-01-01T00:00:00\n", "/")->deletionDate;
    // trashedPath is expected with links resolved, which turns link/Trash into data/Trash. The
    // original path of photo.jpg, in contrast, is expected under the volume's path as it was given
    // in the options.
    const std::string home = paths::realPathOrSame(dir.path("data")) + "/Trash/files/";
    const std::string volume = paths::realPathOrSame(dir.path("volume")) + "/.Trash-" + uid + "/files/";
    struct Expected {
        std::string name;
        std::optional<std::string> originalPath;
        std::string trashedFolder;
        bool isDirectory = false;
    };
    const Expected expected[] = {
        {"100% sure", "/home/owner/100% sure", home},
        {"line\nbreak", "/home/owner/line\nbreak", home},
        {"stray", std::nullopt, home},
        {"\xc3\x9c" "bersicht", "/home/owner/\xc3\x9c" "bersicht", home, true},
        {"photo.jpg", dir.path("volume") + "/pictures/photo.jpg", volume},
    };
    ASSERT_EQ(copy->locations.size(), 2u);
    ASSERT_EQ(copy->items.size(), std::size(expected));
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.name);
        // Items are looked up by name, so this test does not fix their order.
        auto found = std::find_if(copy->items.begin(), copy->items.end(),
                                  [&](const TrashItem& item) { return item.name == want.name; });
        ASSERT_NE(found, copy->items.end());
        EXPECT_EQ(found->originalPath, want.originalPath);
        // A date exists only where a record does, so "stray" must have neither an origin nor a
        // date.
        EXPECT_EQ(found->deletionDate, want.originalPath ? dated : std::nullopt);
        EXPECT_EQ(found->isDirectory, want.isDirectory);
        EXPECT_EQ(copy->trashedPath(*found), want.trashedFolder + want.name);
        struct stat status {};
        // Shows that the built path names a real entry, also for the name with a line feed in it.
        EXPECT_EQ(::lstat(copy->trashedPath(*found).c_str(), &status), 0);
        // The shown path is the original one where it is known, and otherwise the place in the
        // Trash.
        EXPECT_EQ(copy->shownPath(*found), want.originalPath.value_or(want.trashedFolder + want.name));
        if (want.isDirectory) {
            EXPECT_GE(found->allocatedBytes, 3 * 5000) << "the folder's contents count";
        }
    }
}

// A report made by hand keeps the texts it was given, in its copies too,
// whichever of them lives on or grows.
TEST(TrashInventory, AReportMadeByHandKeepsItsTextsInItsCopies) {
    // Kept outside the scope below, so the copy outlives the original it was assigned from.
    auto copy = std::make_unique<TrashInventoryReport>();
    {
        TrashInventoryReport original;
        for (int i = 0; i < 3; ++i) {
            TrashItem item;
            item.allocatedBytes = i;
            // The path ends in the item's own name, while "stray" below is added without a path;
            // both forms have to survive copying.
            original.add(item, "name " + std::to_string(i), "/from/folder/name " + std::to_string(i));
        }
        original.add(TrashItem{}, "stray");
        *copy = original;
        // Added after the copy was taken, so the copy must not gain it. Its five items are the
        // three numbered ones, "stray" and its own later addition.
        original.add(TrashItem{}, "added to the original");
        EXPECT_EQ(original.items.back().name, "added to the original");
    }
    copy->add(TrashItem{}, "added to the copy", "/from/copy");
    ASSERT_EQ(copy->items.size(), 5u);
    EXPECT_EQ(copy->items[1].name, "name 1");
    EXPECT_EQ(copy->items[1].originalPath, "/from/folder/name 1");
    EXPECT_EQ(copy->items[1].originalName(), "name 1");
    EXPECT_FALSE(copy->items[3].originalPath.has_value());
    EXPECT_EQ(copy->items[3].originalName(), "stray");
    // No location was added to this report, so there is no folder to put in front and the bare
    // name comes back. With no origin either, shownPath gives the same.
    EXPECT_EQ(copy->trashedPath(copy->items[3]), "stray");
    EXPECT_EQ(copy->shownPath(copy->items[3]), "stray");
    EXPECT_EQ(copy->shownPath(copy->items[1]), "/from/folder/name 1");
    EXPECT_EQ(copy->items[4].originalPath, "/from/copy");
}

// The three ways the home Trash cannot be measured, and the one that is no
// failure: a Trash not created yet is empty and stays uncreated.
// Each entry of a Trash's files/ as a scan of that folder sees it (name,
// kind, allocated bytes) and what the scan skipped; or, with a report, as
// the inventory measured it.
std::string scannedFiles(const std::string& files, const std::vector<std::string>& excluded) {
    ScanOptions scan;
    scan.root = files;
    scan.excludedFolders = excluded;
    ScanResult result = DiskScanner::scan(scan, {});
    std::string out;
    // Node 0 is the scanned root, so its children are the entries directly in files/. A folder's
    // allocated bytes stand for its whole contents, which is what an inventory item reports too.
    const ChildIds children = result.children(0);
    for (size_t i = 0; i < children.size(); ++i) {
        const DiskNode& node = result.nodes[static_cast<size_t>(children[i])];
        out += std::string(node.name) + (node.isDirectory ? " dir " : " ") + std::to_string(node.allocatedBytes) + "\n";
    }
    return out + "skipped " + std::to_string(result.skipped) + "\n";
}

// Writes the same format as scannedFiles, and the two must change together: the tests compare the
// strings whole, so order, kind, bytes and the skipped count all have to agree.
std::string measuredFiles(const TrashInventoryReport& report) {
    std::string out;
    for (const TrashItem& item : report.items) {
        out += std::string(item.name) + (item.isDirectory ? " dir " : " ") + std::to_string(item.allocatedBytes) + "\n";
    }
    return out + "skipped " + std::to_string(report.skipped) + "\n";
}

// Items are measured one at a time, yet each is charged what a scan of the
// whole files/ folder charges it: storage shared by hard links goes to the
// first name in the walk's order (entries directly in files/ before the
// folders' contents, folders in name order), whatever the depth, and what
// the scan skips (excluded folders, sensitive names, other file systems) is
// skipped and counted alike, in the scan's order of names.
TEST(TrashInventory, ItemsAreChargedAsAScanOfTheTrashChargesThem) {
    struct Case {
        const char* label;
        std::function<void(const TempDir&)> build;  // fills data/Trash/files
        // Turned into absolute paths before use, because the TempDir of a case does not exist yet
        // when the table is built.
        std::vector<std::string> excluded;          // relative to files/
    };
    const std::string f = "data/Trash/files/";
    const std::vector<Case> cases = {
        {"hard links across folders and the top level",
         [&](const TempDir& dir) {
             dir.writeSized(f + "b folder/shared", 20000);
             dir.mkdir(f + "a folder/inner");
             dir.hardlink(f + "b folder/shared", f + "a folder/inner/shared");
             dir.mkdir(f + "c folder");
             dir.hardlink(f + "b folder/shared", f + "c folder/again");
             dir.writeSized(f + "a folder/linked to the top", 9000);
             // Entries directly in files/ come before the contents of folders, so the 9000 bytes
             // are charged to "z top", although "a folder" sorts ahead of it by name.
             dir.hardlink(f + "a folder/linked to the top", f + "z top");
             dir.writeSized(f + "pair 1", 7000);
             dir.hardlink(f + "pair 1", f + "pair 2");
             dir.writeSized(f + "d folder/twice", 5000);
             dir.mkdir(f + "d folder/sub");
             // Both names lie inside the same item, so the storage must count once within "d
             // folder".
             dir.hardlink(f + "d folder/twice", f + "d folder/sub/twice");
             dir.writeSized("outside", 6000);
             // The other name lies outside files/, where the scan does not go. A link count of two
             // must not make the item look already charged.
             dir.hardlink("outside", f + "linked from outside");
             dir.writeSized(f + "plain", 3000);
         },
         {}},
        {"a deep folder",
         [&](const TempDir& dir) {
             std::string path = f + "deep";
             for (int level = 0; level < 60; ++level) {
                 // The path grows by one folder per turn, with a file at each level: 100 bytes at
                 // level 0, up to 6000 at level 59. After the loop it names the deepest folder,
                 // whose file is then linked into "another".
                 path += "/level " + std::to_string(level);
                 dir.writeSized(path + "/file", 100u * static_cast<size_t>(level + 1));
             }
             dir.mkdir(f + "another");
             dir.hardlink(path + "/file", f + "another/deepest");
             dir.writeSized(f + "flat", 4000);
         },
         {}},
        {"names in the scan's order",
         [&](const TempDir& dir) {
             // Mixes capitals, digits, composed and decomposed accents, Japanese, and a byte that
             // is not valid UTF-8. The expected order is not written down here but taken from the
             // scan.
             for (const char* name : {"Zeta", "alpha", "\xC3\x84rger", "\xC3\xA4rger", "e\xCC\x81t\xC3\xA9", "\xC3\xA9t\xC3\xA9",
                                      "10", "9", "_under", "\xE6\x97\xA5\xE6\x9C\xAC", "b\xFF"}) {
                 dir.writeSized(f + name, 1000);
             }
             dir.writeSized(f + "\xC3\xA9t\xC3\xA9 folder/x", 8000);
             // The two "été folder" names look the same but differ in bytes, one with composed and
             // one with decomposed accents. They share one file, so the charge shows which of them
             // the walk visits first.
             dir.mkdir(f + "e\xCC\x81t\xC3\xA9 folder");
             dir.hardlink(f + "\xC3\xA9t\xC3\xA9 folder/x", f + "e\xCC\x81t\xC3\xA9 folder/x");
         },
         {}},
        {"what the scan skips",
         [&](const TempDir& dir) {
             // The sensitive names stand at different places: a file and a folder directly in
             // files/, and a folder inside "project", whose other file must still be charged.
             dir.writeSized(f + ".env", 1000);
             dir.writeSized(f + "credentials/key", 1000);
             dir.writeSized(f + "project/.ssh/id", 1000);
             dir.writeSized(f + "project/code", 2000);
             dir.writeSized(f + "excluded folder/x", 3000);
             dir.writeSized(f + "kept/excluded inside/x", 3000);
             dir.writeSized(f + "kept/y", 3000);
             dir.symlink(dir.path(f + "kept"), f + "link to a folder");
             // This target is relative and resolves inside files/, while the link before it has an
             // absolute target.
             dir.symlink("kept/y", f + "link to a file");
         },
         {"excluded folder", "kept/excluded inside"}},
        {"more entries than one batch",
         [&](const TempDir& dir) {
             // Makes f0000 to f4099, with 5000 bytes for every seventh file and 10 for the others,
             // so a charge given to the wrong neighbour often shows as a different size.
             for (int i = 0; i < 4100; ++i) {
                 char name[16];
                 std::snprintf(name, sizeof name, "f%04d", i);
                 dir.writeSized(f + name, i % 7 == 0 ? 5000 : 10);
             }
             // The two names stand at opposite ends of the numbered files, so what was charged
             // early must still be known thousands of entries later.
             dir.hardlink(f + "f0003", f + "f4100");
             dir.mkdir(f + "a folder");
             dir.hardlink(f + "f4098", f + "a folder/f4098");
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir dir;
        dir.mkdir(f);
        ASSERT_NO_THROW(c.build(dir));
        TrashInventoryOptions options = homeOnly(dir);
        for (const std::string& relative : c.excluded) {
            // The scan and the inventory get the same absolute list, so a difference between the
            // two texts cannot come from the settings.
            options.excludedFolders.push_back(dir.path(f + relative));
        }
        const std::string expected = scannedFiles(dir.path("data/Trash/files"), options.excludedFolders);
        EXPECT_EQ(measuredFiles(TrashInventory::measure(options, {})), expected);
    }
}

// Other file systems inside files/, directly or deeper, are skipped as a
// scan skips them.
TEST(TrashInventory, ItemsOnOtherFileSystemsAreSkippedAsAScanSkipsThem) {
    TempDir dir;
    const std::string f = "data/Trash/files/";
    dir.mkdir(f + "mounted");
    dir.mkdir(f + "holder/inner");
    // "holder" has a file of its own beside the mount point, so it must still be listed and
    // charged for that file while "inner" is skipped.
    dir.writeSized(f + "holder/kept", 5000);
    dir.writeSized(f + "plain", 5000);
    // The scan and the inventory both run in here, because the two mounts can be seen only inside
    // the namespace.
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        mountTmpfs(dir.path(f + "mounted"));
        mountTmpfs(dir.path(f + "holder/inner"));
        // Written after mounting, so the 9000 bytes belong to the tmpfs. Entering it would add
        // them to the item's size.
        std::ofstream(dir.path(f + "mounted/hidden")) << std::string(9000, 'x');
        std::ofstream(dir.path(f + "holder/inner/hidden")) << std::string(9000, 'x');
        const std::string expected = scannedFiles(dir.path("data/Trash/files"), {});
        const std::string measured = measuredFiles(TrashInventory::measure(homeOnly(dir), {}));
        // On a difference both lists are returned, measured first, so the failure message shows
        // what disagrees.
        return measured == expected ? std::string("same") : measured + "---\n" + expected;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen, "same");
}

TEST(TrashInventory, HomeTrashFailuresAndAMissingTrash) {
    TempDir dir;
    TrashInventoryOptions options = homeOnly(dir);
    TrashInventoryReport empty = TrashInventory::measure(options, {});
    EXPECT_TRUE(empty.items.empty());
    EXPECT_EQ(empty.allocatedBytes(), 0);
    struct stat status {};
    EXPECT_NE(::lstat(dir.path("data/Trash").c_str(), &status), 0) << "nothing is created";

    // Creates the Trash that the following cases need; until here it did not exist.
    trashFile(dir, "work/a", 10);
    // Excluding a folder above the Trash has the same effect as excluding the Trash itself: an
    // error, not an empty report.
    for (const std::string& excluded : {dir.path("data"), dir.path("data/Trash")}) {
        options.excludedFolders = {excluded};
        EngineError error = errorOfCall([&] { TrashInventory::measure(options, {}); });
        EXPECT_EQ(error.domain(), TrashInventory::kDomain);
        EXPECT_EQ(error.message(), TrashInventory::kExcluded) << excluded;
    }
    // Without this the excluded Trash would go on giving kExcluded and hide the failures tested
    // next.
    options.excludedFolders.clear();

    auto fake = std::make_shared<FakeDirectories>();
    // The error is injected instead of taken from mode bits, which would not stop a test running
    // as root.
    fake->fail(dir.path("data/Trash/files"), EACCES);
    options.readerFactory = fake->factory();
    EXPECT_EQ(errorOfCall([&] { TrashInventory::measure(options, {}); }).message(),
              TrashInventory::kUnreadable);

    // A folder inside the Trash that cannot be read is no failure: partial.
    dir.write("data/Trash/files/folder/inside", "x");
    // A new fake is needed because the earlier one still fails files/ itself, which is an error
    // for the whole Trash.
    fake = std::make_shared<FakeDirectories>();
    fake->fail(dir.path("data/Trash/files/folder"), EACCES);
    options.readerFactory = fake->factory();
    EXPECT_EQ(TrashInventory::measure(options, {}).skipped, 1);

    // An empty factory ends the use of the fakes, so the next failures come from real files on
    // disk.
    options.readerFactory = {};
    TempDir other;
    other.write("Trash", "a file where the folder should be");
    options.homeTrash = other.path("Trash");
    EngineError error = errorOfCall([&] { TrashInventory::measure(options, {}); });
    // Only the start of the message is compared; the reason that follows it is left open.
    EXPECT_EQ(error.message().rfind("Home Trash could not be read: ", 0), 0u) << error.message();
    // A Trash whose files/ is no folder cannot be listed: it is not an empty one.
    TempDir broken;
    broken.write("Trash/files", "a file where the items' folder should be");
    options.homeTrash = broken.path("Trash");
    EXPECT_EQ(errorOfCall([&] { TrashInventory::measure(options, {}); }).message(), TrashInventory::kUnreadable);

    CancellationToken cancelled;
    cancelled.cancel();
    // Goes back to a Trash that can be measured, with the exclusions and the fakes already
    // cleared, so only the cancelled token can cause the exception.
    options.homeTrash = dir.path("data/Trash");
    EXPECT_THROW(TrashInventory::measure(options, cancelled), CancelledError);
}

TEST(TrashInventory, OnlyLocalBlockDeviceUserVolumesAreLookedAt) {
    // A mountinfo table: the third field is the device number, the fifth the mount point, and the
    // type and source follow the dash. The two lines for /home let the test see that a mount point
    // is not listed twice.
    const std::string table =
        "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
        "23 22 0:5 / /proc rw - proc proc rw\n"
        "24 22 8:2 / /boot rw - ext4 /dev/sda2 rw\n"
        "25 22 8:3 / /home rw - btrfs /dev/sda3 rw\n"
        "26 22 8:3 /sub /home rw - btrfs /dev/sda3 rw\n"
        "27 22 0:40 / /mnt/share rw - nfs4 server:/export rw\n"
        "28 22 0:41 / /mnt/ssh rw - fuse.sshfs me@host: rw\n"
        "29 22 0:42 / /mnt/ntfs rw - fuseblk /dev/sdb1 rw\n"
        "30 22 0:43 / /tmp rw - tmpfs tmpfs rw\n"
        "31 22 8:17 / /run/media/me/USB rw - vfat /dev/sdc1 rw\n"
        "32 22 8:18 / /run/user/1000/doc rw - ext4 /dev/sdd1 rw\n";
    // Three of the eleven lines remain. Those with major number 0 are left out, the fuseblk one
    // with a /dev source included; /boot and the mount below /run/user are left out although they
    // are ext4 on a block device.
    EXPECT_EQ(TrashInventory::trashTopDirectories(MountInfo::parse(table)),
              (std::vector<std::string>{"/", "/home", "/run/media/me/USB"}));
}

// On another volume the user's Trash is "$top/.Trash-$uid" and
// "$top/.Trash/$uid" inside a real sticky ".Trash"; a ".Trash" that anyone
// could have made is not the user's.
TEST(TrashInventory, OtherVolumesTrashesByTheMoversRules) {
    TempDir dir;
    dir.mkdir("volume");
    dir.mkdir("shared");
    const std::string uid = std::to_string(::getuid());
    std::optional<std::string> seen = inPrivateMountNamespace([&] {
        const std::string top = dir.path("volume");
        // A tmpfs of its own makes "volume" a separate file system, as another disk would be.
        mountTmpfs(top);
        // mkdir applies the umask to the mode, so chmod sets it again exactly; the tests of
        // ".Trash" depend on those bits. It creates one level only, so parents have to be made
        // first.
        auto folder = [](const std::string& path, mode_t mode) {
            if (::mkdir(path.c_str(), mode) != 0 || ::chmod(path.c_str(), mode) != 0) {
                throw std::runtime_error("mkdir " + path);
            }
        };
        // Writes the item and, unless info is empty, a record whose Path is info exactly as given,
        // relative or absolute.
        auto item = [&](const std::string& trash, const std::string& name, const std::string& info) {
            std::ofstream(trash + "/files/" + name) << std::string(5000, 'x');
            if (!info.empty()) {
                std::ofstream(trash + "/info/" + name + ".trashinfo")
                    << "[Trash Info]\nPath=" << info << "\nDeletionDate=2024-01-01T00:00:00\n";
            }
        };
        auto trash = [&](const std::string& root) {
            folder(root, 0700);
            folder(root + "/files", 0700);
            folder(root + "/info", 0700);
        };
        trash(top + "/.Trash-" + uid);
        item(top + "/.Trash-" + uid, "photo.jpg", "pictures/photo.jpg");
        // The leading 1 is the sticky bit: everyone may create entries here, but only an entry's
        // owner, the folder's owner or root may remove or rename them.
        folder(top + "/.Trash", 01777);
        trash(top + "/.Trash/" + uid);
        item(top + "/.Trash/" + uid, "notes.txt", "/elsewhere/notes.txt");

        // The same layout on a second volume whose ".Trash" is not sticky.
        const std::string unsafe = dir.path("shared");
        mountTmpfs(unsafe);
        // The same open folder without the sticky bit. The Trash inside is complete and owned by
        // the user, so only the mode of ".Trash" can keep "planted" out of the report.
        folder(unsafe + "/.Trash", 0777);
        trash(unsafe + "/.Trash/" + uid);
        item(unsafe + "/.Trash/" + uid, "planted", "/planted");

        TrashInventoryOptions options;
        options.uid = ::getuid();
        // The first volume is named twice on purpose: its two Trash folders must still be listed
        // once each.
        options.topDirectories = {top, unsafe, top};
        TrashInventoryReport report = TrashInventory::measure(options, {});
        std::string out;
        for (const MeasuredTrash& location : report.locations) {
            // Cuts off the TempDir's root, so "/volume/.Trash/" and the uid are left to compare.
            out += location.location.root.substr(dir.root().size()) + "\n";
        }
        for (const TrashItem& it : report.items) {
            std::string from(it.originalPath.value_or("?"));
            if (from.rfind(dir.root(), 0) == 0) {
                from = from.substr(dir.root().size());
            }
            out += std::string(it.name) + " <- " + from + "\n";
        }
        out += "skipped " + std::to_string(report.skipped) + "\n";
        // Excluding one of a volume's Trash folders is counted as one skipped and raises no error,
        // unlike excluding the home Trash.
        options.excludedFolders = {top + "/.Trash"};
        out += "excluded: skipped " + std::to_string(TrashInventory::measure(options, {}).skipped);
        return out;
    });
    if (!seen) GTEST_SKIP() << "this machine does not allow a mount namespace";
    EXPECT_EQ(*seen,
              "/volume/.Trash/" + uid + "\n/volume/.Trash-" + uid +
                  "\nnotes.txt <- /elsewhere/notes.txt\nphoto.jpg <- /volume/pictures/photo.jpg\n"
                  "skipped 0\nexcluded: skipped 1");
}

TEST(TrashInventoryTool, PrintsTheInventoryOrTheSentenceWithItsExitCode) {
    TempDir dir;
    trashFile(dir, "work/kept report.txt", 7000);
    // A name with a line feed and a tab cannot forge a line or a field.
    trashFile(dir, "work/two\nlines\tx", 10);
    trashFile(dir, "work/say \"hi\" now.txt", 10);
    dir.write("data/Trash/files/no record", "x");
    dir.write("config/Zizarer/defaults.json", "{}");
    struct Case {
        // Each row is one run of the tool. Status 0 goes with an inventory, 1 with a sentence
        // saying why there is none, and 2 with an unknown option.
        std::vector<std::string> arguments;
        std::string defaults;
        int status;
        std::string output;  // a part of standard output
        std::string error;   // standard error, exactly
    };
    // Names the folder above the Trash, so the setting has to take effect on what lies inside it.
    const std::string excluded = "{\"excludedFolders\": [\"" + dir.path("data") + "\"]}";
    // In these literals \\n is a backslash and an n: the tool must print a line feed in a name as
    // those two characters. Quotes stay as they are in the plain listing but are escaped in the
    // JSON one.
    const std::vector<Case> cases = {
        {{}, "{}", 0, "item " + dir.path("work/kept report.txt") + "\t", ""},
        {{}, "{}", 0, "location " + dir.path("data/Trash") + " (home)\n", ""},
        {{}, "{}", 0, "\nitem " + dir.path("work/two\\nlines\\tx") + "\t", ""},
        {{"--json"}, "{}", 0, "\"originalPath\":\"" + dir.path("work/kept report.txt") + "\"", ""},
        {{}, "{}", 0, "item " + dir.path("work/say \"hi\" now.txt") + "\t", ""},
        {{}, "{}", 0, "item " + dir.path("data/Trash/files/no record") + "\tunknown date\t", ""},
        {{"--json"}, "{}", 0, "\"originalPath\":\"" + dir.path("work/say \\\"hi\\\" now.txt") + "\"", ""},
        {{"--json"}, "{}", 0, "\"originalPath\":\"" + dir.path("work/two\\nlines\\tx") + "\"", ""},
        {{}, excluded, 1, "", "trash_inventory: Home Trash is excluded by your folder settings.\n"},
        {{"--all"}, "{}", 2, "", "trash_inventory: unknown option --all\nusage: trash_inventory [--json]\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.empty() ? c.defaults : c.arguments[0]);
        // Rewritten before every run, so one row's exclusions cannot carry over to the next.
        dir.write("config/Zizarer/defaults.json", c.defaults);
        ProcessRequest request;
        request.executable = ZIZARER_TRASH_INVENTORY;
        request.arguments = c.arguments;
        // Sends the tool's data, settings and home folders into the TempDir, so it measures the
        // test's Trash and not that of the user running the tests.
        request.environment = {{"XDG_DATA_HOME", dir.path("data")},
                               {"XDG_CONFIG_HOME", dir.path("config")},
                               {"HOME", dir.root()}};
        // Keeps the error text apart from the listing, because it is compared exactly while only a
        // part of the output is.
        request.errorStream = ErrorStream::capture;
        request.timeLimit = 120;
        ProcessResult result = ChildProcessRunner::shared().run(request, CancellationToken());
        EXPECT_EQ(result.status, c.status);
        EXPECT_NE(result.output.find(c.output), std::string::npos) << result.output;
        EXPECT_EQ(result.errorOutput, c.error);
        if (c.status == 0 && !c.arguments.empty()) {
            // One document on one line: the items, the total and the locations.
            ASSERT_EQ(result.output.find('\n'), result.output.size() - 1);
            nlohmann::json document = nlohmann::json::parse(result.output);
            // Three files moved by the mover and the one without a record.
            EXPECT_EQ(document["items"].size(), 4u);
            EXPECT_GE(document["allocatedBytes"].get<int64_t>(), 7000);
            EXPECT_EQ(document["locations"][0]["home"], true);
            EXPECT_EQ(document["skipped"], 0);
        }
    }
    // A broken Trash (files/ a plain file) is reported, never counted as empty.
    TempDir broken;
    broken.write("data/Trash/files", "a file where the items' folder should be");
    // The failure has to look the same in both modes: with --json too there is no document, just
    // status 1 and the sentence on standard error.
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"--json"}}) {
        ProcessRequest request;
        request.executable = ZIZARER_TRASH_INVENTORY;
        request.arguments = arguments;
        request.environment = {{"XDG_DATA_HOME", broken.path("data")},
                               {"XDG_CONFIG_HOME", broken.path("config")},
                               {"HOME", broken.root()}};
        request.errorStream = ErrorStream::capture;
        request.timeLimit = 120;
        ProcessResult result = ChildProcessRunner::shared().run(request, CancellationToken());
        EXPECT_EQ(result.status, 1) << result.output;
        EXPECT_EQ(result.output, "");
        EXPECT_EQ(result.errorOutput, "trash_inventory: " + std::string(TrashInventory::kUnreadable) + "\n");
    }
}
