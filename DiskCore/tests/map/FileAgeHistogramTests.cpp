// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <ctime>
#include <set>

#include "diskcore/foundation/CancellationToken.h"
#include "diskcore/foundation/Error.h"
#include "diskcore/map/FileAgeHistogram.h"
#include "support/CalendarFields.h"
#include "support/ScanTreeBuilder.h"

namespace diskcore {
namespace {

using test::ScanTreeBuilder;

// Pins the results of FileAgeHistogram::calculate on small hand-built scans: bucket borders,
// totals, percentiles, focus, name search, left-out items and cancellation. Dates come from utc
// and the fixed instant kNow, with a calendar at a fixed offset, so the machine's clock and time
// zone have no say. Most checks go through histogram, which fills in the usual arguments; a test
// that needs another zone, a cancellation check or a left-out set calls calculate itself. Scans
// come from ScanTreeBuilder, or are appended record by record where a child must stand before its
// parent.
constexpr double kDay = 86400;

// timegm reads the fields as UTC, where mktime would apply the local zone and shift the expected
// borders.
Date utc(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    struct tm fields = test::calendarFields(year, month, day, hour, minute, second);
    return Date::fromUnix(static_cast<double>(timegm(&fields)));
}

// The middle of a month, a quarter and a year, so that in each granularity bucket 0 starts before
// this instant and ends after it.
const Date kNow = utc(2026, 5, 15, 12);

FileAgeHistogram histogram(const ScanResult& scan, int64_t focus = 0,
                           FileAgeGranularity granularity = FileAgeGranularity::monthly,
                           const FileAgeHistogram::NameFilter& search = {}, Date now = kNow) {
    return FileAgeHistogram::calculate(scan, focus, granularity, true, search, now, AgeCalendar::fixedOffset(0), {});
}

// Gives 0 when nothing was thrown. Only an EngineError becomes a code; another exception passes
// through and fails the test.
int errorCode(const std::function<void()>& run) {
    try {
        run();
    } catch (const EngineError& error) {
        return error.code();
    }
    return 0;
}

TEST(FileAgeHistogramTest, EmptyScanAndScope) {
    ScanResult empty;
    auto h = histogram(empty);
    // 24 dated intervals come first, then three buckets without a start: 24 for older files, 25
    // for unknown dates and 26 for dates after now.
    ASSERT_EQ(h.buckets.size(), 27u);
    EXPECT_EQ(h.totalFiles, 0);
    EXPECT_EQ(h.totalBytes, 0);
    EXPECT_FALSE(h.percentiles);
    for (size_t i = 0; i < 27; ++i) {
        EXPECT_EQ(h.buckets[i].id, static_cast<int>(i));
        EXPECT_EQ(h.buckets[i].start.has_value(), i < 24);
        // Starting at -1 rather than 0 lets a file of zero bytes still become the largest of its
        // bucket.
        EXPECT_EQ(h.buckets[i].largestBytes, -1);
    }
    // Focus 0 is accepted even though the scan has no nodes; any other id here is out of range.
    EXPECT_EQ(errorCode([&] { histogram(empty, 1); }), FileAgeHistogram::invalidScope);
    EXPECT_EQ(errorCode([&] { histogram(empty, -1); }), FileAgeHistogram::invalidScope);
    // 1.0 / 0.0 is infinity, a moment that no calendar can place in a month.
    EXPECT_EQ(errorCode([&] { histogram(empty, 0, FileAgeGranularity::monthly, {}, Date{1.0 / 0.0}); }),
              FileAgeHistogram::invalidCalendar);
}

TEST(FileAgeHistogramTest, IntervalsPerGranularity) {
    ScanResult empty;
    struct Case {
        FileAgeGranularity granularity;
        int index;
        Date start;
        Date end;
    };
    // Index 0 holds kNow and higher indexes go back in time: 23 months before May 2026 is June
    // 2024, and 23 years before 2026 is 2003. Each end is the first instant of the following
    // interval.
    const std::vector<Case> cases = {
        {FileAgeGranularity::monthly, 0, utc(2026, 5, 1), utc(2026, 6, 1)},
        {FileAgeGranularity::monthly, 1, utc(2026, 4, 1), utc(2026, 5, 1)},
        {FileAgeGranularity::monthly, 23, utc(2024, 6, 1), utc(2024, 7, 1)},
        {FileAgeGranularity::quarterly, 0, utc(2026, 4, 1), utc(2026, 7, 1)},
        {FileAgeGranularity::quarterly, 1, utc(2026, 1, 1), utc(2026, 4, 1)},
        {FileAgeGranularity::yearly, 0, utc(2026, 1, 1), utc(2027, 1, 1)},
        {FileAgeGranularity::yearly, 23, utc(2003, 1, 1), utc(2004, 1, 1)},
    };
    for (const auto& c : cases) {
        auto h = histogram(empty, 0, c.granularity);
        const auto& b = h.buckets[static_cast<size_t>(c.index)];
        EXPECT_EQ(*b.start, c.start) << rawValue(c.granularity) << " " << c.index;
        EXPECT_EQ(*b.end, c.end) << rawValue(c.granularity) << " " << c.index;
    }
    // A zone east of UTC starts its months earlier in UTC terms.
    auto east = FileAgeHistogram::calculate(empty, 0, FileAgeGranularity::monthly, true, {}, kNow,
                                            AgeCalendar::fixedOffset(2 * 3600), {});
    // Midnight of 1 May two hours east of UTC is 22:00 UTC on 30 April.
    EXPECT_EQ(*east.buckets[0].start, utc(2026, 4, 30, 22));
}

TEST(FileAgeHistogramTest, BucketsEdgesAndLargest) {
    ScanTreeBuilder tree("/r");
    // A file dated exactly at the start of the month belongs to that month, so bucket 0 gets 100 +
    // 50 bytes.
    tree.file("start", {100, 100, utc(2026, 5, 1)});
    tree.file("now", {50, 50, kNow});
    // One second past now is already the future, while the file dated exactly now is not.
    tree.file("future", {10, 10, kNow.addingSeconds(1)});
    // Expected in the unknown bucket 25, not among the old files of bucket 24, although the date
    // is far earlier than theirs.
    tree.file("unknown", {20, 20, Date{-63114076800.0}});
    tree.file("ancient", {30, 30, utc(2001, 1, 1)});
    tree.file("zero-a", {0, 0, utc(2026, 3, 3)});
    tree.file("zero-b", {0, 0, utc(2026, 3, 4)});
    tree.symlink("link");
    auto scan = tree.build();
    auto h = histogram(scan);
    EXPECT_EQ(h.buckets[0].count, 2);
    EXPECT_EQ(h.buckets[0].bytes, 150);
    EXPECT_EQ(h.buckets[0].largestID, tree.id("start"));
    EXPECT_EQ(h.buckets[2].count, 2);
    EXPECT_EQ(h.buckets[2].largestID, tree.id("zero-a"));  // the first zero-byte file
    EXPECT_EQ(h.buckets[2].largestBytes, 0);
    EXPECT_EQ(h.buckets[24].bytes, 30);
    EXPECT_EQ(h.buckets[24].count, 2);  // the link (dated 2001) counts as a file
    EXPECT_EQ(h.buckets[25].bytes, 20);
    EXPECT_EQ(h.buckets[26].bytes, 10);
    EXPECT_EQ(h.totalFiles, 8);
    // 150 from May, 0 from March and 30 from the old file; the 20 unknown and 10 future bytes are
    // left out, though their files are in totalFiles.
    EXPECT_EQ(h.datedBytes, 180);
}

TEST(FileAgeHistogramTest, PercentilesAreExactAges) {
    ScanTreeBuilder tree("/r");
    tree.file("young", {100, 100, kNow.addingSeconds(-1 * kDay)});
    tree.file("old", {100, 100, kNow.addingSeconds(-10 * kDay)});
    tree.file("empty", {0, 0, kNow.addingSeconds(-300 * kDay)});
    auto h = histogram(tree.build());
    ASSERT_TRUE(h.percentiles);
    // Ages are weighed by bytes. Of 200 bytes the young file covers the first 100, which reaches
    // 50%; 90% and 95% (180 and 190 bytes) need the old one. The empty file weighs nothing, so its
    // 300 days never show.
    EXPECT_EQ(h.percentiles->p50, 1 * kDay);
    EXPECT_EQ(h.percentiles->p90, 10 * kDay);
    EXPECT_EQ(h.percentiles->p95, 10 * kDay);

    ScanTreeBuilder zeros("/r");
    zeros.file("a", {0, 0, kNow.addingSeconds(-kDay)});
    auto z = histogram(zeros.build());
    // With no bytes to weigh there are no percentiles, even though a file was counted.
    EXPECT_FALSE(z.percentiles);
    EXPECT_EQ(z.totalFiles, 1);
}

TEST(FileAgeHistogramTest, FocusSearchAndCancellation) {
    ScanTreeBuilder tree("/r");
    tree.file("a/one.txt", {10, 10, kNow});
    tree.file("a/b/two.log", {20, 20, kNow});
    tree.file("c/three.txt", {40, 40, kNow});
    auto scan = tree.build();
    EXPECT_EQ(histogram(scan, tree.id("a")).totalBytes, 30);
    EXPECT_EQ(histogram(scan, tree.id("a/b/two.log")).totalBytes, 20);  // a file focus
    auto txt = [](std::string_view name) { return name.find(".txt") != std::string_view::npos; };
    EXPECT_EQ(histogram(scan, 0, FileAgeGranularity::monthly, txt).totalBytes, 50);
    auto none = histogram(scan, 0, FileAgeGranularity::monthly, [](std::string_view) { return false; });
    EXPECT_EQ(none.totalFiles, 0);
    EXPECT_EQ(none.buckets.size(), 27u);

    // Cancellation during counting and during a selection pass.
    for (int after : {2, 20}) {
        int calls = 0;
        auto check = [&] {
            // With after = 2 the third call throws. With 20 it is the 21st, so calculate must poll
            // more than 20 times even on this small scan, and must let the error out.
            if (++calls > after) {
                throw CancelledError();
            }
        };
        EXPECT_THROW(FileAgeHistogram::calculate(scan, tree.id("a"), FileAgeGranularity::monthly, true, {}, kNow,
                                                 AgeCalendar::fixedOffset(0), check),
                     CancelledError);
    }
}

// Left-out items (what a cleanup removed since the scan) count nowhere: a
// folder with everything inside it, a file, a folder whose parent is listed
// after it.
TEST(FileAgeHistogramTest, LeftOutItemsAndWhatTheyHoldCountNowhere) {
    ScanTreeBuilder tree("/r");
    tree.file("a/one.txt", {10, 10, kNow});
    tree.file("a/b/two.log", {20, 20, kNow});
    tree.file("c/three.txt", {40, 40, kNow});
    auto scan = tree.build();
    struct Case {
        const char* what;
        std::set<int64_t> leftOut;
        int64_t focus, files, bytes;
    };
    // Each row gives the focus, then the files and bytes that remain of 10 + 20 + 40. In the last
    // one the left-out folder lies above the focus, so the climb may not stop at the focus.
    const Case cases[] = {
        {"nothing", {}, 0, 3, 70},
        {"a folder", {tree.id("a")}, 0, 1, 40},
        {"a folder inside the focus", {tree.id("a/b")}, tree.id("a"), 1, 10},
        {"a file", {tree.id("c/three.txt")}, 0, 2, 30},
        {"the focus itself", {tree.id("a")}, tree.id("a/b"), 0, 0},
    };
    for (const Case& c : cases) {
        auto h = FileAgeHistogram::calculate(scan, c.focus, FileAgeGranularity::monthly, true, {}, kNow,
                                             AgeCalendar::fixedOffset(0), {}, c.leftOut);
        EXPECT_EQ(h.totalFiles, c.files) << c.what;
        EXPECT_EQ(h.totalBytes, c.bytes) << c.what;
    }
    // Node 1 is a file whose parent (node 2) comes after it.
    ScanResult climbed;
    // Ids follow the order of the calls, from 0. A negative parent marks the root, and a parent id
    // may name a node that is yet to be appended.
    auto add = [&](int64_t parent, bool dir, int64_t bytes) {
        DiskNodeRecord r;
        r.parent = parent < 0 ? std::nullopt : std::optional<int64_t>(parent);
        r.isDirectory = dir;
        r.allocatedBytes = bytes;
        r.modified = kNow;
        r.name = "n";
        return climbed.append(r);
    };
    add(-1, true, 0);
    add(2, false, 7);
    add(0, true, 0);
    add(0, false, 5);
    // Leaving out node 2 takes the 7 bytes of node 1 with it and keeps the 5 of node 3. One
    // forward pass handing marks from parent to child would miss node 1.
    EXPECT_EQ(FileAgeHistogram::calculate(climbed, 0, FileAgeGranularity::monthly, true, {}, kNow,
                                          AgeCalendar::fixedOffset(0), {}, {2})
                  .totalBytes,
              5);
}

TEST(FileAgeHistogramTest, ParentsListedAfterChildrenAreClimbed) {
    // Node 1 is a file whose parent (node 2) comes after it.
    ScanResult scan;
    auto add = [&](int64_t parent, bool dir, int64_t bytes) {
        DiskNodeRecord r;
        r.parent = parent < 0 ? std::nullopt : std::optional<int64_t>(parent);
        r.isDirectory = dir;
        r.allocatedBytes = bytes;
        r.modified = kNow;
        r.name = "n";
        return scan.append(r);
    };
    add(-1, true, 0);
    add(2, false, 7);
    add(0, true, 0);
    add(0, false, 5);
    // Only node 1 lies under node 2. From the root both files count: 7 + 5 = 12.
    EXPECT_EQ(histogram(scan, 2).totalBytes, 7);
    EXPECT_EQ(histogram(scan, 0).totalBytes, 12);
}

}  // namespace
}  // namespace diskcore
