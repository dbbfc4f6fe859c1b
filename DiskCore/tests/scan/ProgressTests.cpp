// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "diskcore/scan/DiskScanner.h"
#include "support/FakeDirectoryReader.h"
#include "support/TempDir.h"

using namespace diskcore;

namespace {

// Scans small trees and checks the progress reports sent on the way: their count, totals, leading
// locations and spacing. Most trees are described by FakeDirectories, whose factory replaces the
// directory reader, so files of many GiB need no disk space. The temporary folder supplies a real
// root path and device number for them. The tests of totals and leaders run on both the Bulk and
// Parallel backends and expect the same answer from each.
constexpr int64_t kGiB = int64_t{1} << 30;

// The fake entries are given the root's own device number, so they appear to lie on the same file
// system as the root.
uint64_t deviceOf(const std::string& path) {
    struct stat st{};
    ::lstat(path.c_str(), &st);
    return st.st_dev;
}

std::vector<ScanProgress> scanReports(const std::string& root, ScanBackend backend,
                                      std::shared_ptr<test::FakeDirectories> fake = nullptr) {
    std::vector<ScanProgress> reports;
    ScanOptions options;
    options.root = root;
    options.backend = backend;
    // Without a fake the default reader stays in place and the scan reads the real folder.
    if (fake) options.readerFactory = fake->factory();
    // Each report is copied in the order it arrives, so the last element is the final state of the
    // scan.
    DiskScanner::scan(options, CancellationToken(), [&](const ScanProgress& p) { reports.push_back(p); });
    return reports;
}

// Nine top-level folders holding 9, 8, … 1 GiB, a loose file of 5 GiB, and
// two equal folders of 3 GiB.
std::shared_ptr<test::FakeDirectories> leaderTree(const test::TempDir& dir) {
    auto fake = std::make_shared<test::FakeDirectories>();
    uint64_t dev = deviceOf(dir.root());
    std::vector<EntryMetadata> top;
    // Incremented before each use, so no two entries share an inode and none can pass for a hard
    // link to another.
    uint64_t inode = 1000;
    // The folders are added smallest first, so the expected order cannot come from the listing
    // order.
    for (int g = 1; g <= 9; ++g) {
        std::string name = "g" + std::to_string(g);
        top.push_back(test::FakeDirectories::folder(name, dev, ++inode));
        fake->entries(dir.path(name), {test::FakeDirectories::file("blob", g * kGiB, dev, ++inode)});
    }
    // The extra byte puts the loose file just ahead of g5, which avoids a tie.
    top.push_back(test::FakeDirectories::file("loose", 5 * kGiB + 1, dev, ++inode));
    fake->entries(dir.root(), top);
    return fake;
}

}  // namespace

TEST(ScanProgress, OneFileSendsTwoReports) {
    test::TempDir dir;
    dir.write("only", "abc");
    for (ScanBackend backend : {ScanBackend::Bulk, ScanBackend::Parallel}) {
        auto reports = scanReports(dir.root(), backend);
        ASSERT_EQ(reports.size(), 2u);
        // The first report has counted only the root; the second adds the file, making 2 entries.
        EXPECT_EQ(reports[0].entries, 1);
        EXPECT_EQ(reports[0].path, dir.root());
        EXPECT_EQ(reports[1].entries, 2);
        EXPECT_EQ(reports[1].files, 1);
        EXPECT_EQ(reports[1].logicalBytes, 3);
        EXPECT_EQ(reports[1].path, dir.root());
        ASSERT_EQ(reports[1].locations.size(), 1u);
        EXPECT_EQ(reports[1].locations[0].name, "only") << "a file under the root is its own location";
    }
}

TEST(ScanProgress, LeadersAreTheEightLargestTopLevelPlaces) {
    test::TempDir dir;
    auto fake = leaderTree(dir);
    for (ScanBackend backend : {ScanBackend::Bulk, ScanBackend::Parallel}) {
        auto reports = scanReports(dir.root(), backend, fake);
        const ScanProgress& last = reports.back();
        std::vector<std::string> names;
        for (const auto& l : last.locations) names.push_back(l.name);
        // Ten places compete for eight slots, so g2 and g1 drop out. The loose file ranks among
        // the folders by its size.
        EXPECT_EQ(names, (std::vector<std::string>{"g9", "g8", "g7", "g6", "loose", "g5", "g4", "g3"}))
            << toString(backend);
        EXPECT_EQ(last.locations[0].allocatedBytes, 9 * kGiB);
        // The totals still include the places that dropped out: 9 + 8 + … + 1 = 45 GiB, plus the
        // loose 5 GiB and one byte.
        EXPECT_EQ(last.allocatedBytes, 50 * kGiB + 1);
        EXPECT_EQ(last.files, 10);
    }
}

TEST(ScanProgress, EqualLeadersListTheLowerIdFirst) {
    test::TempDir dir;
    auto fake = std::make_shared<test::FakeDirectories>();
    uint64_t dev = deviceOf(dir.root());
    // Both folders hold exactly 1 GiB, so size cannot decide between them and only the tie rule
    // sets the order.
    fake->entries(dir.root(), {test::FakeDirectories::folder("x", dev, 2), test::FakeDirectories::folder("y", dev, 3)});
    fake->entries(dir.path("x"), {test::FakeDirectories::file("f", kGiB, dev, 4)});
    fake->entries(dir.path("y"), {test::FakeDirectories::file("f", kGiB, dev, 5)});
    for (ScanBackend backend : {ScanBackend::Bulk, ScanBackend::Parallel}) {
        auto reports = scanReports(dir.root(), backend, fake);
        ASSERT_EQ(reports.back().locations.size(), 2u);
        EXPECT_EQ(reports.back().locations[0].name, "x");
        EXPECT_EQ(reports.back().locations[1].name, "y");
    }
}

TEST(ScanProgress, ReportsAreThrottledExceptTheLast) {
    test::TempDir dir;
    auto fake = std::make_shared<test::FakeDirectories>();
    uint64_t dev = deviceOf(dir.root());
    // A tree whose reading is slowed so that the walk spans several intervals.
    std::vector<EntryMetadata> folders;
    for (int i = 0; i < 40; ++i) {
        std::string name = "d" + std::to_string(i);
        folders.push_back(test::FakeDirectories::folder(name, dev, static_cast<uint64_t>(10 + i)));
        std::vector<EntryMetadata> files;
        for (int f = 0; f < 128; ++f) {
            // Folders take inodes 10 to 49. Each folder's files start 200 after the previous
            // folder's and use 128 numbers, so no inode repeats.
            files.push_back(test::FakeDirectories::file("f" + std::to_string(f), 1, dev, static_cast<uint64_t>(1000 + i * 200 + f)));
        }
        fake->entries(dir.path(name), files);
    }
    fake->entries(dir.root(), folders);
    ScanOptions options;
    options.root = dir.root();
    options.backend = ScanBackend::Bulk;
    // Wraps the fake's own reader, so only the timing changes and the entries stay the same.
    options.readerFactory = [inner = fake->factory()](ScanBackend b, const CancellationToken& c) {
        struct Slow : DirectoryReading {
            std::unique_ptr<DirectoryReading> inner;
            std::vector<EntryMetadata> childEntries(const std::string& path) override {
                // One root and 40 folders make 41 reads of at least 8 ms, or about 0.33 s. That
                // spans several 0.1 s intervals.
                usleep(8000);
                return inner->childEntries(path);
            }
        };
        auto slow = std::make_unique<Slow>();
        slow->inner = inner(b, c);
        return slow;
    };
    std::vector<std::pair<double, ScanProgress>> reports;
    DiskScanner::scan(options, CancellationToken(),
                      [&](const ScanProgress& p) { reports.emplace_back(monotonicSeconds(), p); });
    // At least one report must lie between the first and the last, or the loop below would check
    // nothing.
    ASSERT_GE(reports.size(), 3u);
    // The last report is left out because it is sent however little time has passed.
    for (size_t i = 1; i + 1 < reports.size(); ++i) {
        // The tiny allowance absorbs floating-point error in the subtraction.
        EXPECT_GE(reports[i].second.elapsed - reports[i - 1].second.elapsed, 0.1 - 1e-9);
        // Reports on the way come only at multiples of 128 entries, so a slow reader alone does
        // not trigger one.
        EXPECT_EQ(reports[i].second.entries % 128, 0);
    }
    // The root, 40 folders and 5120 files make 5161, which is not a multiple of 128; the final
    // report is free of that rule too.
    EXPECT_EQ(reports.back().second.entries, 1 + 40 + 40 * 128);
}

TEST(ScanProgress, NoCallbackNoWork) {
    test::TempDir dir;
    dir.write("a", "x");
    ScanOptions options;
    options.root = dir.root();
    // The progress callback is optional, and the scan still returns its nodes without one: the
    // root and the file.
    ScanResult scan = DiskScanner::scan(options, CancellationToken());
    EXPECT_EQ(scan.nodes.size(), 2u);
}
