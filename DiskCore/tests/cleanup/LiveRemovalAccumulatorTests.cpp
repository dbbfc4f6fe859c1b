// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "diskcore/cleanup/LiveRemovalAccumulator.h"
#include "diskcore/foundation/Saturating.h"

using namespace diskcore;
using Sharing = LiveRemovalFact::Sharing;

namespace {

// Checks how facts about single files add up to the bytes a removal would free, the bytes still
// held elsewhere and the bytes that stay uncertain. Facts are added one at a time under a path
// index, and finishing returns the totals per path and for the whole selection. Names of one
// inode, and clones of one family, can only be settled once all of them are known, so the results
// are read after finishing. Other tests cover refused input, the limit on tracked groups and
// overflow.
LiveRemovalFact file(int64_t path, uint64_t inode, int64_t bytes, uint32_t links = 1) {
    LiveRemovalFact fact;
    fact.pathIndex = path;
    fact.device = 7;
    fact.inode = inode;
    fact.allocatedBytes = bytes;
    fact.linkCount = links;
    return fact;
}

// The defaults put every clone in one family, with the same volume and clone id. Bytes beyond the
// private size are the part shared with the family, and the reference count says how many members
// it has.
LiveRemovalFact clone(int64_t path, uint64_t inode, int64_t bytes, int64_t privateBytes,
                      uint32_t references, std::optional<uint64_t> cloneID = 99) {
    LiveRemovalFact fact = file(path, inode, bytes);
    fact.sharing = Sharing::shared;
    fact.privateBytes = privateBytes;
    fact.cloneVolumeID = 3;
    fact.cloneID = cloneID;
    fact.cloneReferenceCount = references;
    return fact;
}

// Returns an empty string when nothing is thrown, so a refusal that fails to happen shows up as a
// message mismatch. Only engine errors are caught.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const EngineError& error) {
        EXPECT_EQ(error.domain(), "RemovalMeasurement");
        EXPECT_EQ(error.code(), 1);
        return error.message();
    }
    return "";
}

struct Settlement {
    const char* name;
    int64_t paths;
    std::vector<LiveRemovalFact> facts;
    // In order: files, size, bytes freed, bytes held elsewhere, uncertain bytes.
    LiveRemovalTotals total;
    std::vector<LiveRemovalTotals> perPath;
    bool incomplete;
};

}  // namespace

TEST(LiveRemovalAccumulator, SettlementCases) {
    // Has the same device and inode as the other names in its case but reports half the bytes, as
    // if the file had changed between two readings.
    LiveRemovalFact changed = file(0, 5, 8192, 2);
    changed.allocatedBytes = 4096;
    LiveRemovalFact unavailable = file(0, 6, 4096);
    unavailable.sharing = Sharing::unavailable;
    LiveRemovalFact privateOnly = file(0, 8, 4096);
    privateOnly.privateBytes = 1024;  // unshared with a private size: the rest is uncertain

    // Clone arithmetic: the whole family frees its private bytes, 1000 + 2000 + 0, plus the shared
    // part once, 10000, giving 13000. With two of three members only 3000 is freed, and 9000 is
    // held elsewhere, the larger of the remainders 9000 and 8000. Hard links: two names in two
    // paths free 8192 in total, yet each path alone frees nothing, so the total is not the sum of
    // the paths.
    const Settlement cases[] = {
        {"plain file",
         1,
         {file(0, 1, 4096)},
         {1, 4096, 4096, 0, 0},
         {{1, 4096, 4096, 0, 0}},
         false},
        {"two names in one path",
         1,
         {file(0, 5, 8192, 2), file(0, 5, 8192, 2)},
         {2, 8192, 8192, 0, 0},
         {{2, 8192, 8192, 0, 0}},
         false},
        {"one of two names",
         1,
         {file(0, 5, 8192, 2)},
         {1, 8192, 0, 8192, 0},
         {{1, 8192, 0, 8192, 0}},
         false},
        {"names in two paths",
         2,
         {file(0, 5, 8192, 2), file(1, 5, 8192, 2)},
         {2, 8192, 8192, 0, 0},
         {{1, 8192, 0, 8192, 0}, {1, 8192, 0, 8192, 0}},
         false},
        {"conflicting names",
         1,
         {file(0, 5, 8192, 2), changed},
         {2, 8192, 0, 8192, 0},
         {{2, 8192, 0, 8192, 0}},
         true},
        {"whole clone family",
         1,
         {clone(0, 1, 10000, 1000, 3), clone(0, 2, 10000, 2000, 3), clone(0, 3, 10000, 0, 3)},
         {3, 30000, 3000 + 10000, 0, 0},
         {{3, 30000, 13000, 0, 0}},
         false},
        {"part of a clone family",
         1,
         {clone(0, 1, 10000, 1000, 3), clone(0, 2, 10000, 2000, 3)},
         {2, 20000, 3000, 9000, 0},
         {{2, 20000, 3000, 9000, 0}},
         false},
        {"clone without identity",
         1,
         {clone(0, 1, 10000, 1000, 1)},
         {1, 10000, 1000, 0, 9000},
         {{1, 10000, 1000, 0, 9000}},
         false},
        {"clone without id",
         1,
         {clone(0, 1, 10000, 1000, 3, std::nullopt)},
         {1, 10000, 1000, 0, 9000},
         {{1, 10000, 1000, 0, 9000}},
         false},
        {"sharing unavailable",
         1,
         {unavailable},
         {1, 4096, 0, 0, 4096},
         {{1, 4096, 0, 0, 4096}},
         false},
        {"private part of an unshared file",
         1,
         {privateOnly},
         {1, 4096, 1024, 0, 3072},
         {{1, 4096, 1024, 0, 3072}},
         false},
    };
    for (const Settlement& c : cases) {
        LiveRemovalAccumulator accumulator(c.paths, 500000);
        for (const LiveRemovalFact& fact : c.facts) {
            accumulator.add(fact);
        }
        auto [perPath, total] = accumulator.finish();
        EXPECT_EQ(total, c.total) << c.name;
        EXPECT_EQ(perPath, c.perPath) << c.name;
        // Conflicting facts about one inode do not throw. They free nothing, keep the first size
        // and are reported through this flag.
        EXPECT_EQ(accumulator.isIncomplete(), c.incomplete) << c.name;
    }
}

TEST(LiveRemovalAccumulator, Refusals) {
    LiveRemovalAccumulator accumulator(1, 500000);
    // With one path the only valid index is 0, so 1 is already out of range.
    EXPECT_EQ(errorOf([&] { accumulator.add(file(1, 1, 10)); }),
              "Invalid live allocation metadata.");
    EXPECT_EQ(errorOf([&] { accumulator.add(file(-1, 1, 10)); }),
              "Invalid live allocation metadata.");
    EXPECT_EQ(errorOf([&] { accumulator.add(file(0, 1, -1)); }),
              "Invalid live allocation metadata.");
    EXPECT_EQ(errorOf([&] { accumulator.add(file(0, 1, 10, 0)); }),
              "Invalid live allocation metadata.");
    // The four refusals above leave the accumulator usable, so finishing still succeeds.
    // Afterwards an add gets the same message as bad metadata, while a second finish has its own.
    accumulator.finish();
    EXPECT_EQ(errorOf([&] { accumulator.add(file(0, 1, 10)); }),
              "Invalid live allocation metadata.");
    EXPECT_EQ(errorOf([&] { accumulator.finish(); }),
              "The allocation measurement has already finished.");

    // Room for two identities: inodes 1 and 2 fill it, and inode 3 is refused.
    LiveRemovalAccumulator limited(1, 2);
    limited.add(file(0, 1, 10, 2));
    limited.add(file(0, 2, 10, 2));
    limited.add(file(0, 2, 10, 2));  // a known identity needs no room
    EXPECT_EQ(errorOf([&] { limited.add(file(0, 3, 10, 2)); }),
              "Too many shared identities. Measure a smaller selection.");

    // The same limit bounds clone groups. Both facts have a link count of 1, and it is the second
    // clone id that is refused.
    LiveRemovalAccumulator clones(1, 1);
    clones.add(clone(0, 1, 100, 10, 2, 1));
    EXPECT_EQ(errorOf([&] { clones.add(clone(0, 2, 100, 10, 2, 2)); }),
              "Too many clone groups. Measure a smaller selection.");
}

TEST(LiveRemovalAccumulator, SaturatesAndMarksIncomplete) {
    LiveRemovalAccumulator accumulator(1, 10);
    accumulator.add(file(0, 1, kInt64Max));
    // A sum of exactly the maximum is still exact; only the next 4096 bytes overflow it. The sizes
    // then stay at the maximum instead of wrapping negative, and the file count goes on to 2.
    EXPECT_FALSE(accumulator.isIncomplete());
    accumulator.add(file(0, 2, 4096));
    auto [perPath, total] = accumulator.finish();
    EXPECT_EQ(total.sizeBytes, kInt64Max);
    EXPECT_EQ(total.freesBytes, kInt64Max);
    EXPECT_EQ(perPath[0].sizeBytes, kInt64Max);
    EXPECT_EQ(total.files, 2);
    EXPECT_TRUE(accumulator.isIncomplete());
}

TEST(LiveRemovalAccumulator, NoPathsAndTinyLimits) {
    // With no paths even index 0 is out of range, but finishing is valid and gives an empty list
    // and zero totals.
    LiveRemovalAccumulator none(0, 0);
    EXPECT_EQ(errorOf([&] { none.add(file(0, 1, 1)); }), "Invalid live allocation metadata.");
    auto [perPath, total] = none.finish();
    EXPECT_TRUE(perPath.empty());
    EXPECT_EQ(total, LiveRemovalTotals{});
}
