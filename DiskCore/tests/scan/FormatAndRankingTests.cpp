// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>

#include "diskcore/scan/DiskFormat.h"
#include "diskcore/scan/NodeRanking.h"

using namespace diskcore;

// Checks how byte counts are formatted, how disk-read differences and rates are computed, how this
// process's own memory and read counters are obtained, and how a bounded ranking keeps its largest
// nodes. The formatting and metric tests are plain tables of input and result. The memory test
// compares live figures with each other and with the kernel's file. The ranking test inserts nodes
// with known keys and compares the ids that remain, in order.
TEST(DiskFormat, BinaryUnits) {
    // Binary sizes use the Unicode minus sign, whereas the decimal style below expects an ASCII
    // hyphen.
    const std::string minus = "\u2212";
    struct Case {
        int64_t value;
        // The unit is chosen before rounding, so 1048575 stays in KiB and shows as 1,024.0. A tie
        // goes to the even digit: 1280 is 1.25 KiB and prints 1.2. The smallest int64_t has no
        // positive counterpart in its type, yet must still print its magnitude.
        std::string text;
    } cases[] = {
        {0, "0 B"},
        {1023, "1,023 B"},
        {1024, "1.0 KiB"},
        {1280, "1.2 KiB"},
        {1536, "1.5 KiB"},
        {1048575, "1,024.0 KiB"},
        {1048576, "1.0 MiB"},
        {-2048, minus + "2.0 KiB"},
        {std::numeric_limits<int64_t>::max(), "8.0 EiB"},
        {std::numeric_limits<int64_t>::min(), minus + "8.0 EiB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskFormat::bytes(c.value, true, "en_US"), c.text) << c.value;
    }
    EXPECT_EQ(DiskFormat::bytes(1536, true, "de_DE"), "1,5 KiB");
}

TEST(DiskFormat, DecimalFileStyle) {
    struct Case {
        int64_t value;
        // Decimals grow with the unit: none for KB, so 1500 gives 2 KB, up to one for MB and up to
        // two for GB. Trailing zeros are dropped, as in 1 MB.
        const char* text;
    } cases[] = {
        {0, "Zero KB"},           {1, "1 byte"},          {999, "999 bytes"},   {1500, "2 KB"},
        {1500000, "1.5 MB"},      {1000000, "1 MB"},      {1234567890, "1.23 GB"}, {-2000, "-2 KB"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DiskFormat::bytes(c.value, false, "en_US"), c.text) << c.value;
    }
}

TEST(DiskReadMetric, DifferencesAndRates) {
    EXPECT_FALSE(DiskReadMetric::bytesRead(std::nullopt, 5));
    EXPECT_FALSE(DiskReadMetric::bytesRead(5, std::nullopt));
    EXPECT_FALSE(DiskReadMetric::bytesRead(6, 5)) << "a counter that goes backwards";
    EXPECT_EQ(DiskReadMetric::bytesRead(5, 5), 0u);
    // 5000000 bytes over 2 s is 2.5 million bytes per second.
    EXPECT_EQ(DiskReadMetric::megabytesPerSecond(5000000, 2), 2.5);
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::nan("")}) {
        EXPECT_FALSE(DiskReadMetric::megabytesPerSecond(5000000, bad)) << bad;
    }
    EXPECT_FALSE(DiskReadMetric::megabytesPerSecond(std::nullopt, 2));
}

TEST(ProcessMemory, ReadsThisProcess) {
    EXPECT_TRUE(ProcessMemory::residentBytes());
    ASSERT_TRUE(ProcessMemory::peakResidentBytes());
    // The two figures are read at different moments, so the peak is only required to reach half
    // the resident size.
    EXPECT_GE(*ProcessMemory::peakResidentBytes(), *ProcessMemory::residentBytes() / 2);

    // The read counter is the number on the "read_bytes:" line of the
    // process's I/O file (reading that file reads nothing from a disk).
    std::ifstream io("/proc/self/io");
    if (!io) {
        GTEST_SKIP() << "no /proc/self/io here";
    }
    std::optional<uint64_t> fromFile;
    for (std::string line; std::getline(io, line);) {
        if (line.starts_with("read_bytes: ")) {
            // The prefix "read_bytes: " is 12 characters long, so the number starts there.
            fromFile = std::stoull(line.substr(12));
        }
    }
    ASSERT_TRUE(fromFile);
    EXPECT_EQ(ProcessMemory::diskReadBytes(), fromFile);
}

namespace {
DiskNode keyed(int64_t id, int64_t allocated, int64_t logical = 0) {
    DiskNode n;
    n.id = id;
    n.allocatedBytes = allocated;
    n.logicalBytes = logical;
    return n;
}
std::vector<int64_t> ids(const std::vector<DiskNode>& nodes) {
    std::vector<int64_t> out;
    for (const auto& n : nodes) out.push_back(n.id);
    return out;
}
}  // namespace

TEST(NodeRanking, KeepsTheLargestWithoutDisplacingEqualKeys) {
    for (int64_t limit : {0, -5}) {
        NodeRanking none(limit, true);
        none.insert(keyed(1, 10));
        EXPECT_TRUE(none.sorted().empty());
    }
    NodeRanking three(3, true);
    int64_t keys[] = {5, 1, 4, 1, 9};
    // Ids 0, 1 and 2 fill the ranking. Id 3 only equals the smallest key, 1, and is turned away;
    // id 4 with key 9 then pushes out id 1. Keys 9, 5 and 4 remain, as ids 4, 0, 2.
    for (int i = 0; i < 5; ++i) three.insert(keyed(i, keys[i]));
    EXPECT_EQ(ids(three.sorted()), (std::vector<int64_t>{4, 0, 2}));

    NodeRanking two(2, true);
    two.insert(keyed(1, 7));
    two.insert(keyed(2, 3));
    two.insert(keyed(3, 3));
    EXPECT_EQ(ids(two.sorted()), (std::vector<int64_t>{1, 2}));

    NodeRanking roomy(10, true);
    roomy.insert(keyed(1, 1));
    // A negative key is kept while there is room and sorts last.
    roomy.insert(keyed(2, -4));
    roomy.insert(keyed(3, 8));
    EXPECT_EQ(ids(roomy.sorted()), (std::vector<int64_t>{3, 1, 2}));

    // A later sighting of a hard link carries 0 allocated bytes.
    NodeRanking byAllocated(1, true), byLogical(1, false);
    // The flag picks the key: allocated bytes when true, logical bytes when false. The same two
    // nodes therefore give different winners.
    for (auto* r : {&byAllocated, &byLogical}) {
        r->insert(keyed(1, 100, 100));
        r->insert(keyed(2, 0, 1 << 20));
    }
    EXPECT_EQ(ids(byAllocated.sorted()), (std::vector<int64_t>{1}));
    EXPECT_EQ(ids(byLogical.sorted()), (std::vector<int64_t>{2}));
}
