// SPDX-License-Identifier: MIT
// File kinds and the file-type table, the storage accounting texts, the
// coverage explanation and the small formatting helpers.
#include <gtest/gtest.h>

#include "diskcore/scan/DiskFormat.h"
#include "model/FileTypeStats.h"
#include "model/ScanStorageAccounting.h"
#include "model/SpeedFormat.h"
#include "model/StartupCapacity.h"
#include "model/duplicates/DuplicateSearch.h"

namespace zizarer {
namespace {

// The id matters where a test checks which file is kept as the largest. The names passed in are
// literals or strings that live until the test ends.
diskcore::DiskNode fileNode(int64_t id, std::string_view name) {
    diskcore::DiskNode node;
    node.id = id;
    node.name = name;
    return node;
}

// fileKind() expects the extension without its dot and already in lower case. An empty or unknown
// extension falls to other, so the lookup has an answer for these too.
TEST(FileKind, ExtensionTable) {
    EXPECT_EQ(fileKind("zip"), FileKind::archives);
    EXPECT_EQ(fileKind("qcow2"), FileKind::diskImages);
    EXPECT_EQ(fileKind("ipsw"), FileKind::installers);
    EXPECT_EQ(fileKind("dng"), FileKind::media);
    EXPECT_EQ(fileKind("tex"), FileKind::documents);
    EXPECT_EQ(fileKind("exs"), FileKind::code);
    EXPECT_EQ(fileKind("gguf"), FileKind::data);
    EXPECT_EQ(fileKind("d"), FileKind::binaries);
    // FileTypeStats::insert still counts photo.JPG as media, as the next test shows, because there
    // the extension is lowered before its kind is chosen.
    EXPECT_EQ(fileKind("JPG"), FileKind::other) << "case-sensitive";
    EXPECT_EQ(fileKind(""), FileKind::other);
    EXPECT_EQ(fileKind("unknownext"), FileKind::other);
    // The raw value is the display text, and the way back needs the same letters: "Binaries" is
    // found, "binaries" gives nullopt.
    EXPECT_EQ(rawValue(FileKind::diskImages), "Disk images");
    EXPECT_EQ(fileKindFromRaw("Binaries"), FileKind::binaries);
    EXPECT_EQ(fileKindFromRaw("binaries"), std::nullopt);
    // Two kinds may share a colour, so a colour can't be used to tell which kind a row has.
    EXPECT_EQ(color(FileKind::code), color(FileKind::diskImages));
    EXPECT_EQ(color(FileKind::documents).tint, ThemeColor::Tint::fixed);
    EXPECT_DOUBLE_EQ(color(FileKind::other).red, 0.45);
}

// The five files fall into three groups: jpg with 10 + 10 bytes, gz with 20, and no extension with
// 5 + 1. Together they make the 46 bytes checked at the end.
TEST(FileTypeStats, InsertGroupsByLastLowerCaseExtension) {
    FileTypeStats stats;
    stats.insert(fileNode(1, "photo.JPG"), 10);
    stats.insert(fileNode(2, "backup.tar.gz"), 20);
    stats.insert(fileNode(3, "Makefile"), 5);
    stats.insert(fileNode(4, "other.jpg"), 10);
    // A leading dot starts a hidden name and not an extension, so .bashrc joins Makefile under the
    // empty key. For backup.tar.gz the last dot counts, which gives gz and not tar.gz.
    stats.insert(fileNode(5, ".bashrc"), 1);
    ASSERT_EQ(stats.byExtension.count("jpg"), 1u);
    const auto& jpg = stats.byExtension.at("jpg");
    EXPECT_EQ(jpg.name, ".jpg");
    EXPECT_EQ(jpg.kind, FileKind::media);
    EXPECT_EQ(jpg.count, 2);
    EXPECT_EQ(jpg.largestID, 1) << "equal sizes keep the first inserted";
    EXPECT_EQ(stats.byExtension.at("gz").kind, FileKind::archives);
    const auto& none = stats.byExtension.at("");
    EXPECT_EQ(none.name, "No extension");
    EXPECT_EQ(none.kind, FileKind::other);
    EXPECT_EQ(none.count, 2);
    EXPECT_EQ(stats.totalFiles, 5);
    EXPECT_EQ(stats.totalBytes, 46);
}

// sort() returns the largest groups up to the limit and adds what is cut off to the overflow
// fields, so those are meaningful after a call to it.
TEST(FileTypeStats, SortOrderAndOverflow) {
    FileTypeStats stats;
    std::vector<std::string> names;
    for (int i = 0; i < 50; ++i) {
        // The letters repeat after 26 names, but the number keeps each extension distinct: 0 gives
        // f.a0 and 26 gives f.a26. Without it groups would merge and fewer than 50 would be left.
        names.push_back("f." + std::string(1, static_cast<char>('a' + i % 26)) + std::to_string(i));
    }
    // Sizes fall from 1000 to 951, so a limit of 48 cuts the entries 48 and 49. Their 952 + 951
    // bytes are the expected overflow.
    for (int i = 0; i < 50; ++i) {
        stats.insert(fileNode(i, names[static_cast<size_t>(i)]), 1000 - i);
    }
    auto rows = stats.sort(48);
    ASSERT_EQ(rows.size(), 48u);
    EXPECT_EQ(stats.overflowFiles, 2);
    EXPECT_EQ(stats.overflowBytes, (1000 - 48) + (1000 - 49));
    // Sorting again must start the overflow from zero. If it added to the old value, overflowFiles
    // would be 4 here.
    auto again = stats.sort(48);
    EXPECT_EQ(again, rows);
    EXPECT_EQ(stats.overflowFiles, 2);

    // With equal bytes the shown name decides, which keeps the rows stable between runs. A dot
    // sorts before a capital N, so "No extension" comes last. Three rows stay under the limit and
    // leave no overflow.
    FileTypeStats ties;
    ties.insert(fileNode(1, "x.b"), 5);
    ties.insert(fileNode(2, "noext"), 5);
    ties.insert(fileNode(3, "y.a"), 5);
    auto tied = ties.sort(48);
    ASSERT_EQ(tied.size(), 3u);
    EXPECT_EQ(tied[0].name, ".a");
    EXPECT_EQ(tied[1].name, ".b");
    EXPECT_EQ(tied[2].name, "No extension");
    EXPECT_EQ(ties.overflowBytes, 0);
}

// INT64_MAX - 1 + 10 doesn't fit in 64 bits, and signed overflow is undefined in C++. Both the
// total and the row of the extension must stop at INT64_MAX.
TEST(FileTypeStats, SumsSaturate) {
    FileTypeStats stats;
    stats.insert(fileNode(1, "a.bin"), INT64_MAX - 1);
    stats.insert(fileNode(2, "b.bin"), 10);
    EXPECT_EQ(stats.totalBytes, INT64_MAX);
    EXPECT_EQ(stats.byExtension.at("bin").bytes, INT64_MAX);
}

// The scan holds a single record, its root folder, so the allocated size given here is the size of
// the whole scan.
diskcore::ScanResult scanOf(const std::string& root, int64_t allocated) {
    diskcore::ScanResult scan;
    scan.rootPath = root;
    diskcore::DiskNodeRecord record;
    record.isDirectory = true;
    record.allocatedBytes = allocated;
    scan.append(record);
    return scan;
}

// The Data volume comes first and carries the same device name as dataDevice. Preboot stands at
// index 1, which the breakdown test relies on when it changes volumes[1].bytes.
diskcore::StartupAPFSAccounting apfs(int64_t total, int64_t available, int64_t data) {
    diskcore::StartupAPFSAccounting accounting;
    accounting.total = total;
    accounting.available = available;
    accounting.dataDevice = "disk3s5";
    accounting.volumes = {{"Data", {"Data"}, data, "disk3s5"}, {"Preboot", {}, 2, "disk3s2"}};
    return accounting;
}

// Expected texts use the same formatter as the code under test, so these tests check the sentences
// and the sums and not how a number is written.
std::string bytes(int64_t value) { return diskcore::DiskFormat::bytes(value); }

// make() gives nothing for a root that is an ordinary folder such as /home/me, or for a negative
// allocated size. The summary counts used space as total minus available: 500 − 200 = 300 GB.
TEST(ScanStorageAccounting, ConstructionRules) {
    const int64_t gb = 1000000000;
    StartupCapacity capacity{500 * gb, 200 * gb};
    EXPECT_FALSE(ScanStorageAccounting::make(scanOf("/home/me", 10), capacity, std::nullopt));
    EXPECT_FALSE(ScanStorageAccounting::make(scanOf("/", -1), capacity, std::nullopt));
    auto root = ScanStorageAccounting::make(scanOf("/", 10), capacity, apfs(900, 100, 5));
    ASSERT_TRUE(root);
    EXPECT_EQ(root->summary(), bytes(300 * gb) + " used of " + bytes(500 * gb) + " startup storage · " +
                                   bytes(200 * gb) + " available");
    EXPECT_FALSE(root->measuredBreakdown()) << "APFS accounting is dropped for /";

    // For the Data volume a valid APFS accounting takes the place of the capacity passed in, so
    // the total is 900 and not 500 GB.
    auto data = ScanStorageAccounting::make(scanOf("/System/Volumes/Data", 10), capacity, apfs(900, 100, 5));
    ASSERT_TRUE(data);
    EXPECT_EQ(data->capacity.total, 900);
    // 1000 available of 900 in total can't be right, so the capacity passed in is used instead.
    // Without one, as in the last check, there is nothing to fall back on and make() returns
    // nothing.
    auto invalid = ScanStorageAccounting::make(scanOf("/System/Volumes/Data", 10), capacity, apfs(900, 1000, 5));
    ASSERT_TRUE(invalid);
    EXPECT_EQ(invalid->capacity.total, 500 * gb);
    EXPECT_TRUE(invalid->measuredBreakdown()) << "an invalid accounting still drives the breakdown";
    EXPECT_FALSE(ScanStorageAccounting::make(scanOf("/System/Volumes/Data", 10), std::nullopt, apfs(900, 1000, 5)));
}

TEST(ScanStorageAccounting, BreakdownAndExplanation) {
    const int64_t gib = int64_t{1} << 30;
    auto accounting = apfs(100 * gib, 40 * gib, 50 * gib);
    accounting.volumes[1].bytes = 13 * gib;  // pool adjustment: 60 − 63 = −3 GiB
    // The scan found 55 GiB where the Data volume holds 50. The text must then say that the files
    // exceed the volume, and must not offer an unattributed rest, which would be negative.
    auto value = ScanStorageAccounting::make(scanOf("/System/Volumes/Data", 55 * gib), std::nullopt, accounting);
    ASSERT_TRUE(value);
    auto breakdown = *value->measuredBreakdown();
    EXPECT_NE(breakdown.find("Scanned file allocations exceed the Data volume's physical allocation."),
              std::string::npos);
    EXPECT_EQ(breakdown.find("Data not yet attributed to files: "), std::string::npos);
    EXPECT_NE(breakdown.find("Preboot (other volume): "), std::string::npos);
    // The minus is the character U+2212 followed by the size without a sign. Searching for an
    // ASCII hyphen would not find it.
    EXPECT_NE(breakdown.find("APFS pool accounting adjustment: \u2212" + bytes(3 * gib)), std::string::npos);
    EXPECT_EQ(value->explanation().rfind("Linux reports ", 0), 0u);

    // Used space is 100 − 40 = 60 GiB, less than the 70 GiB scanned, so the explanation has to
    // open with the warning.
    auto over = ScanStorageAccounting::make(scanOf("/", 70 * gib), StartupCapacity{100 * gib, 40 * gib}, std::nullopt);
    EXPECT_EQ(over->explanation().rfind("File allocations exceed the startup storage estimate.", 0), 0u);
    // Now the volumes add up to 50 + 10 = 60 GiB, just the used space. An adjustment of zero is
    // written with a plus.
    accounting.volumes[1].bytes = 10 * gib;
    auto zero = ScanStorageAccounting::make(scanOf("/System/Volumes/Data", 5), std::nullopt, accounting);
    EXPECT_NE(zero->measuredBreakdown()->find("adjustment: +"), std::string::npos);
}

TEST(CoverageExplanation, Paragraphs) {
    auto scan = scanOf("/r", 1);
    // Paragraphs are parted by an empty line, so their number is one more than the separators
    // found. The search goes on two characters later, past the separator just counted.
    auto paragraphs = [](const std::string& text) {
        size_t count = 1;
        for (size_t at = text.find("\n\n"); at != std::string::npos; at = text.find("\n\n", at + 2)) {
            ++count;
        }
        return count;
    };
    std::string text = coverageExplanation(scan);
    EXPECT_EQ(paragraphs(text), 2u);
    // Skipped entries put one more paragraph in front, even though no evidence was recorded for
    // them.
    scan.skipped = 1234;
    text = coverageExplanation(scan);
    EXPECT_EQ(text.rfind("1,234 entries were skipped.", 0), 0u);
    EXPECT_EQ(paragraphs(text), 3u);

    std::vector<diskcore::ScanIncompleteEvidence> evidence;
    std::string path;
    // The deepest path is added first, so showing the shallowest ones needs a sort by depth and
    // can't come from the order of the list. Depth 3 gives /d0/d1/d2.
    for (int depth = 20; depth >= 1; --depth) {
        path.clear();
        for (int i = 0; i < depth; ++i) {
            path += "/d" + std::to_string(i);
        }
        evidence.push_back({path, "unreadable"});
    }
    scan.skipped = 20;
    scan.incompleteEvidence = evidence;
    // Of the depths 1 to 20, sixteen examples are shown, and the last of them ends in d15. A long
    // path keeps its first part and its last three. The count by reason still covers all 20
    // entries.
    text = coverageExplanation(scan);
    EXPECT_NE(text.find("unreadable: 20 entries"), std::string::npos);
    EXPECT_NE(text.find("\nd0: unreadable"), std::string::npos);
    EXPECT_NE(text.find("d0 › … › d13 › d14 › d15: unreadable"), std::string::npos)
        << "16 shallowest shown";
    EXPECT_EQ(text.find("d16: unreadable"), std::string::npos);

    // For this reason the text still has its list of reasons but gives no example of a location.
    scan.incompleteEvidence = std::vector<diskcore::ScanIncompleteEvidence>{
        {"/x", "excluded by sensitive path policy"}};
    scan.skipped = 1;
    text = coverageExplanation(scan);
    EXPECT_NE(text.find("Recorded reasons (bounded sample):"), std::string::npos);
    EXPECT_EQ(text.find("Omitted location examples"), std::string::npos);
}

// The argument is in seconds. Below one second the text is in milliseconds, with a decimal for
// 12.3 but none for 500; 0.5 ms is too short to be given as a number.
TEST(SmallHelpers, SpeedFormatDuration) {
    EXPECT_EQ(SpeedFormat::duration(0.0005), "<1 ms");
    EXPECT_EQ(SpeedFormat::duration(0.0123), "12.3 ms");
    EXPECT_EQ(SpeedFormat::duration(0.5), "500 ms");
    EXPECT_EQ(SpeedFormat::duration(2.414), "2.41 s");
}

// The volume marked as start-up data is preferred to /. Its 60 available of 50 in total is
// invalid, and the result is then nullopt rather than the valid numbers of /.
TEST(SmallHelpers, StartupCapacityFromVolumes) {
    diskcore::MountedVolumeInfo root;
    root.mountPoint = "/";
    root.totalCapacity = 100;
    root.availableCapacity = 10;
    diskcore::MountedVolumeInfo home;
    home.mountPoint = "/home";
    home.isStartupData = true;
    home.totalCapacity = 50;
    home.availableCapacity = 60;
    EXPECT_EQ(StartupCapacity::fromVolumes({root}), (StartupCapacity{100, 10}));
    EXPECT_EQ(StartupCapacity::fromVolumes({root, home}), std::nullopt) << "the start-up volume wins, and is invalid";
    EXPECT_EQ(StartupCapacity::fromVolumes({}), std::nullopt);
    // A total of zero is refused, even though available doesn't exceed it.
    EXPECT_EQ(StartupCapacity::validated(0, 0), std::nullopt);
}

// Values out of range are moved to the nearest limit and not refused: the percentage stays within
// 1 to 100 and the concurrency within 1 to 8. So 250 becomes 100, and −3 becomes 1.
TEST(SmallHelpers, DuplicateSearchOptionsClamp) {
    DuplicateSearchOptions low(0, -3, false);
    EXPECT_EQ(low.coveragePercent, 1);
    EXPECT_EQ(low.hashConcurrency, 1);
    EXPECT_FALSE(low.useHashCache);
    DuplicateSearchOptions high(250, 12, true);
    EXPECT_EQ(high.coveragePercent, 100);
    EXPECT_EQ(high.hashConcurrency, 8);
}

}  // namespace
}  // namespace zizarer
