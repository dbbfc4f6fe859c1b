// SPDX-License-Identifier: MIT
// A saved scan's move to the Trash (by hand or by retention) killed at any
// step: the History never lists a scan whose files are gone, and the next
// save leaves neither its files in the folder nor a Trash record without
// its item.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>

#include "diskcore/history/ScanFileIndex.h"
#include "diskcore/history/ScanTreeArchive.h"
#include "diskcore/history/SnapshotHistoryStore.h"
#include "diskcore/trash/FreedesktopTrash.h"
#include "history/HistoryFixtures.h"
#include "support/FaultyFileLayer.h"
#include "support/TempDir.h"

using namespace diskcore;
using namespace diskcore::test;

namespace {

using Store = SnapshotHistoryStore;

FreedesktopTrashOptions trashIn(const TempDir& dir, FileLayer* layer) {
    FreedesktopTrashOptions options;
    options.homeTrash = dir.path("Trash");
    options.uid = ::getuid();
    options.topDirectory = [root = dir.root()](const std::string&) { return root; };
    options.now = [] { return Date::now(); };
    options.layer = layer;
    return options;
}

// Eleven minutes older: what was left behind is older than any move or save
// still under way.
void age(const TempDir& dir, const std::string& folder) {
    for (const std::string& name : dir.list(folder)) {
        timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 11 * 60, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, dir.path(folder + "/" + name).c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
}

}  // namespace

TEST(SnapshotTrashCrash, AKilledMoveNeverLeavesAHalfScanAndTheNextSaveTidiesUp) {
    for (long step = 1;; ++step) {
        TempDir dir;
        const std::string h = dir.path("h");
        const SavedScanSnapshot record = Store::save(sampleScan(20), h, Date::fromUnix(1000), true);
        FaultyFileLayer layer;
        layer.failAt = step;
        layer.crash = true;
        FreedesktopTrash killed(trashIn(dir, &layer));
        try {
            Store::trash(record.id, h, killed, layer);
        } catch (const EngineError&) {
        }
        if (!layer.triggered()) {
            EXPECT_GT(step, 10) << "moving three files makes many calls";
            break;
        }
        const std::string context = "killed at step " + std::to_string(step) + " (" + layer.failedOperation() + ")";
        // What the History lists is whole.
        for (const SavedScanSnapshot& listed : Store::load(h).snapshots) {
            EXPECT_NO_THROW(ScanFileIndex::compare(listed, listed, h, "", 1)) << context;
            EXPECT_NO_THROW(ScanTreeArchive::read(listed, h)) << context;
        }
        age(dir, "h");
        if (::access(dir.path("Trash/info").c_str(), F_OK) == 0) {
            age(dir, "Trash/info");
        }
        FreedesktopTrash trash(trashIn(dir, nullptr));
        const SavedScanSnapshot next = Store::save(sampleScan(), h, Date::now(), true, {}, FileLayer::system(), &trash);
        // In the folder: the new scan's files, and the old one's only while it is listed.
        const bool stillListed = Store::load(h).snapshots.size() == 2;
        EXPECT_EQ(dir.list("h").size(), stillListed ? 6u : 3u) << context;
        // In the Trash: a record for every item and an item for every record.
        if (::access(dir.path("Trash/info").c_str(), F_OK) == 0) {
            for (const std::string& info : dir.list("Trash/info")) {
                const std::string item = info.substr(0, info.size() - std::string(".trashinfo").size());
                EXPECT_EQ(::access(dir.path("Trash/files/" + item).c_str(), F_OK), 0)
                    << context << ": " << info << " has no item";
            }
            EXPECT_EQ(dir.list("Trash/info").size(), dir.list("Trash/files").size()) << context;
        }
        (void)next;
    }
}
