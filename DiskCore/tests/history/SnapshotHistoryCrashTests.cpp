// SPDX-License-Identifier: MIT
// A save interrupted at any step leaves the old folder or the new record.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

using Store = SnapshotHistoryStore;

// Repeats a save while a file layer breaks it at call 1, then 2 and so on, until a run ends
// without reaching the break. Each round starts from a fresh folder with one finished record, and
// afterwards a reader must find that record alone or with one new one, each with the companions it
// declares. runInterruptions drives the rounds, expectConsistent reads the folder back, and the
// leftover files are then judged by name. After a plain failure the save is expected to clean up;
// after a crash it cannot.
bool isTemporary(const std::string& name) {
    auto endsWith = [&](std::string_view s) {
        return name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0;
    };
    return name.front() == '.' &&
           (endsWith(".tmp") || endsWith(".index-tmp") || endsWith(".tree-tmp"));
}

// Returned as a set because std::set_difference needs both of its ranges sorted.
std::set<std::string> namesIn(const TempDir& dir) {
    auto list = dir.list("h");
    return {list.begin(), list.end()};
}

// Everything a reader can see must be whole: every listed record, and every
// companion a record declares.
void expectConsistent(const std::string& h, size_t oldCount, const std::string& context) {
    SnapshotHistoryListing listing = Store::load(h);
    EXPECT_EQ(listing.unreadableCount, 0) << context;
    EXPECT_TRUE(listing.snapshots.size() == oldCount || listing.snapshots.size() == oldCount + 1)
        << context;
    for (const SavedScanSnapshot& record : listing.snapshots) {
        if (record.fileIndexVersion) {
            // Comparing a record with itself needs just its own index, so the call serves to prove
            // that this file can be read.
            EXPECT_NO_THROW(ScanFileIndex::compare(record, record, h, "", 1)) << context;
        }
        if (record.fullTreeVersion) {
            EXPECT_NO_THROW(ScanTreeArchive::read(record, h)) << context;
        }
    }
}

void runInterruptions(bool crash) {
    const ScanResult scan = sampleScan(300);
    for (long step = 1;; ++step) {
        TempDir dir;
        const std::string h = dir.path("h");
        // This save does not go through the faulty layer, so its file calls do not count as steps.
        Store::save(sampleScan(), h, Date::fromUnix(1000), true);
        const std::set<std::string> before = namesIn(dir);

        FaultyFileLayer layer;
        layer.failAt = step;
        layer.crash = crash;
        // A reached fault does not always fail the save: losing a companion can end in a warning
        // on a saved record, so both values are possible below.
        bool saved = false;
        try {
            Store::save(scan, h, Date::fromUnix(2000), true, {}, layer);
            saved = true;
        } catch (const EngineError&) {
        }
        const std::string context = std::string(crash ? "crash" : "failure") + " at step " +
                                    std::to_string(step) + " (" + layer.failedOperation() + ")";
        if (!layer.triggered()) {
            EXPECT_TRUE(saved);
            // Without this check the test would pass having tried nothing if the save bypassed the
            // layer.
            EXPECT_GT(step, 20) << "the save makes many file calls";
            break;
        }
        expectConsistent(h, 1, context);

        std::set<std::string> after = namesIn(dir);
        std::vector<std::string> added;
        std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                            std::back_inserter(added));
        // When unlink is the very call that fails, the save has no way to remove its temporary, so
        // one may stay.
        const bool cleanupCanFail = crash || layer.failedOperation() == "unlink";
        for (const std::string& name : added) {
            // Record names begin with a digit or a minus sign, while companions and temporaries
            // begin with a dot.
            const bool record = name.front() != '.';
            if (record) {
                // A crash can strike after the record was published but before save returned, so a
                // new record is then allowed without a success.
                EXPECT_TRUE(saved || crash) << context << ": a failed save left " << name;
                continue;
            }
            if (isTemporary(name)) {
                EXPECT_TRUE(cleanupCanFail) << context << ": temporary " << name << " left behind";
                continue;
            }
            // A companion may outlive an unfinished save only after a crash.
            const bool hasRecord = std::any_of(added.begin(), added.end(),
                                               [](const auto& n) { return n.front() != '.'; });
            EXPECT_TRUE(hasRecord || crash)
                << context << ": companion " << name << " without its record";
        }
        // Here the save reported an error and was able to clean up, so the folder must hold no new
        // name at all.
        if (!saved && !crash && !cleanupCanFail) {
            EXPECT_TRUE(added.empty()) << context;
        }
    }
}

}  // namespace

TEST(SnapshotHistoryCrash, AFailureAtAnyStepLeavesTheOldStateOrTheNewRecord) {
    runInterruptions(false);
}

TEST(SnapshotHistoryCrash, ACrashAtAnyStepNeverLeavesAHalfWrittenRecord) {
    runInterruptions(true);
}
