// SPDX-License-Identifier: MIT
// Saving scans, the history list, retention, and opening a saved scan.
#include <QSignalSpy>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <thread>

#include "ModelTestSupport.h"
#include "support/ChildRun.h"
#include "support/PrivateMounts.h"
#include "support/SecondAccount.h"
#include "support/TempDir.h"
#include "model/SettingWrite.h"

namespace zizarer::test {
namespace {

// A Trash that refuses every item.
struct RefusingTrash : TrashMover {
    // The thrown text, kRefused, is what the model appends to its own warning, so
    // RetentionReportsAFailedMoveToTrash finds it at the end of the message.
    std::string moveToTrash(const std::string&, std::optional<diskcore::FileIdentity>) override {
        throw diskcore::EngineError("Trash", 1, std::string(FreedesktopTrash::kRefused));
    }
};

// The names in `folder`, sorted; none when it does not exist.
std::vector<std::string> files(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code error;
    // With the error_code overload a missing folder yields an end iterator instead of an
    // exception, so the loop is skipped and the list stays empty.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    // Directory order is unspecified. Callers compare entries by position, so the names must be
    // sorted.
    std::sort(names.begin(), names.end());
    return names;
}

// Several tests drop m_model and call model() again, which gives them a new model built on
// whatever services and settings the test has changed by then.
class History : public ModelTest {
protected:
    // Nodes are numbered in the order they are added: root 0, Tools.app 1, bin 2, Notes.app 3,
    // Viewer.APP 4. Later tests use these ids directly. Trees differ only in `started`, which is
    // how the tests tell one scan from another.
    diskcore::SharedScan tree(double started) {
        TreeBuilder builder("/root", diskcore::Date{started});
        int64_t tools = builder.folder(0, "Tools.app");
        builder.file(tools, "bin", 10);
        builder.file(0, "Notes.app", 5);
        builder.folder(0, "Viewer.APP");
        return builder.build();
    }
    // ASSERT_TRUE returns from this helper alone, so after a timeout the calling test still goes
    // on to its own checks.
    void saveAndWait() {
        model().saveSnapshot();
        ASSERT_TRUE(waitUntil([&] { return !model().snapshotBusy(); }));
        settle();
    }
};

TEST_F(History, SaveRefusalsChangeNothing) {
    auto& m = model();
    // No scan has been loaded yet, so there is nothing to save and no job may start.
    m.saveSnapshot();
    EXPECT_FALSE(m.snapshotBusy());
    scanTo(tree(1000));
    // "keep" is a marker: a save that started or explained its refusal would replace it.
    m.setSnapshotNotice("keep", testSeam());
    for (auto block : std::vector<std::function<void(bool)>>{[&](bool on) { m.setBusy(on, testSeam()); },
                                                             [&](bool on) { m.feature<EasyMoveModel>().setBusy(on); },
                                                             [&](bool on) { m.setSnapshotBusy(on, testSeam()); }}) {
        // Each flag is switched off again before the next one goes on, so every refusal is caused
        // by a single flag.
        block(true);
        m.saveSnapshot();
        EXPECT_EQ(m.snapshotNotice(), "keep");
        block(false);
    }
    // Checked only after the loop, because the third block sets this very flag itself.
    EXPECT_FALSE(m.snapshotBusy());
}

TEST_F(History, SaveListsAndMarksTheScanSaved) {
    scanTo(tree(1000));
    auto& m = model();
    EXPECT_FALSE(m.snapshotAlreadySaved());
    saveAndWait();
    EXPECT_EQ(m.snapshotNotice(), "Snapshot saved to History");
    EXPECT_TRUE(m.snapshotAlreadySaved());
    ASSERT_EQ(m.savedSnapshots().size(), 1u);
    EXPECT_FALSE(m.snapshotHistoryWarning());
    // The notice is cleared and the same scan saved again. Busy is read straight after the call,
    // with no wait between, so a second job would still show.
    m.setSnapshotNotice(std::nullopt, testSeam());
    m.saveSnapshot();
    EXPECT_FALSE(m.snapshotBusy()) << "already saved";
    // The saved mark belongs to the scan and not to the model: another scan starts out unsaved.
    scanTo(tree(2000));
    EXPECT_FALSE(m.snapshotAlreadySaved());
}

TEST_F(History, PartialAndFailedSaves) {
    // Stands for a save that wrote the record but not its companions. That still counts as saved,
    // and the warning is joined to the usual notice after a full stop.
    services.saveSnapshot = [](const diskcore::ScanResult& scan, const std::string&, diskcore::Date at, bool) {
        SavedScanSnapshot record;
        record.id = Uuid::random();
        record.savedAt = at;
        record.scan.started = scan.started;
        record.archivalWarning = "Summary saved; file comparisons and reopening the full map are unavailable. disk full";
        return record;
    };
    scanTo(tree(1000));
    saveAndWait();
    EXPECT_EQ(model().snapshotNotice(),
              "Snapshot saved to History. Summary saved; file comparisons and reopening the full map are unavailable. "
              "disk full");
    EXPECT_TRUE(model().snapshotAlreadySaved());

    // The record listed above goes with this model, so the empty list checked at the end shows
    // that the failing save added nothing.
    m_model.reset();
    // The return type has to be spelled out: a body that only throws would deduce void, which does
    // not fit the service's signature.
    services.saveSnapshot = [](auto&&...) -> SavedScanSnapshot {
        throw diskcore::EngineError("SnapshotHistory", 1,
                                    "History reached its 512-scan limit. Move older records to Trash from History "
                                    "before saving more scans.");
    };
    scanTo(tree(1000));
    saveAndWait();
    // A failed save reports the same text twice, as the passing notice and as the history warning.
    std::string expected =
        "Couldn’t save this snapshot. History reached its 512-scan limit. Move older records to Trash from History "
        "before saving more scans.";
    EXPECT_EQ(model().snapshotNotice(), expected);
    EXPECT_EQ(model().snapshotHistoryWarning(), expected);
    EXPECT_FALSE(model().snapshotBusy());
    EXPECT_TRUE(model().savedSnapshots().empty());
    EXPECT_FALSE(model().snapshotAlreadySaved());
}

// Settings that cannot be written while a scan is saved (the mark of a
// save under way is one of them) never end the program: the save ends with
// its own outcome, told as any other. Each runs in a child of its own: a
// full disk in a private mount namespace; a damaged document in a folder the
// user cannot write, as an ordinary account (root writes anywhere).
TEST_F(History, ASaveEndsWithItsOwnOutcomeWhenTheSettingsCannotBeWritten) {
    diskcore::test::SecondAccount other;
    struct Case {
        const char* name;
        // Gives the text `save` produced in the child, or nothing when this machine cannot set the
        // case up.
        std::function<std::optional<std::string>(const std::function<std::string()>& save)> run;
        const char* outcome;
    };
    // The record alone: the file index is built on the parallel library's
    // workers, which a forked child does not have.
    services.saveSnapshot = [](const diskcore::ScanResult& scan, const std::string& directory, diskcore::Date at,
                               bool) { return SnapshotHistoryStore::save(scan, directory, at, false); };
    // `full` must exist beforehand as a mount point, while `locked` is only a path here; its own
    // case creates the folder.
    const std::string full = temp.make("full");
    const std::string locked = temp.path() + "/locked";
    const std::vector<Case> cases = {
        {"a full disk holding the settings and the history",
         [&](const std::function<std::string()>& save) {
             // The child works on its own copy of memory, so pointing `services` at the store and
             // folder below does not reach the parent or the next case.
             return diskcore::test::inPrivateMountNamespace([&] {
                 diskcore::test::mountTmpfs(full);
                 diskcore::DefaultsStore store(full + "/config/defaults.json");
                 // Written while there is still room, so that the settings document exists before
                 // the disk fills.
                 store.set("automaticallySaveScans", false);
                 services.defaults = &store;
                 services.historyDirectory = full + "/history";
                 scanTo(tree(1000));
                 // Comes last before the save: the store and the scan need a working disk, and
                 // only the save is meant to meet the full one.
                 diskcore::test::fillUp(full);
                 return save();
             });
         },
         "Couldn’t save this snapshot. No space left on device|0 listed"},
        {"a damaged document in a folder that cannot be written",
         [&](const std::function<std::string()>& save) -> std::optional<std::string> {
             // An empty result is counted as skipped by the loop below and not as a failure.
             if (!other.ready()) {
                 return std::nullopt;
             }
             std::filesystem::create_directories(locked);
             // The text breaks off inside the value, so the document is not valid JSON.
             std::ofstream(locked + "/defaults.json") << "{\"automaticallySaveScans\": fa";
             // Hands everything outside `locked` to the other account so that the history can
             // still be written there. The prefix test leaves `locked` and its document with their
             // owner, and the modes set below let the other account read them but not change them.
             // The iterator does not yield the top folder itself, hence the separate chown after
             // the loop.
             for (const auto& entry : std::filesystem::recursive_directory_iterator(temp.path())) {
                 if (entry.path().string().rfind(locked, 0) != 0) {
                     ::lchown(entry.path().c_str(), other.uid(), other.gid());
                 }
             }
             ::chown(temp.path().c_str(), other.uid(), other.gid());
             ::chmod(locked.c_str(), 0755);
             ::chmod((locked + "/defaults.json").c_str(), 0644);
             // The second callable switches the account within the child, so the parent keeps its
             // rights for the tests that follow.
             return diskcore::test::inChild(
                 [&] {
                     diskcore::DefaultsStore store(locked + "/defaults.json");
                     // This store is local to the callable. `save` destroys the model before it
                     // returns, so no model is left pointing at the store when it goes.
                     services.defaults = &store;
                     scanTo(tree(1000));
                     return save();
                 },
                 [&] { return other.become(); });
         },
         "Snapshot saved to History|1 listed"},
    };
    size_t skipped = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Runs in the child, where a failed expectation would not reach the parent's test result.
        // Everything worth checking is therefore put into the returned text, including a timeout:
        // "still busy: " in front makes the comparison fail.
        const auto text = c.run([&] {
            model().saveSnapshot();
            std::string out = waitUntil([&] { return !model().snapshotBusy(); }) ? "" : "still busy: ";
            settle();
            // The text has the form notice, bar, count, for example "Snapshot saved to History|1
            // listed".
            out += model().snapshotNotice().value_or("no notice") + "|" +
                   std::to_string(model().savedSnapshots().size()) + " listed";
            m_model.reset();
            return out;
        });
        if (!text) {
            std::cout << "skipped: " << c.name << " (it needs root, or a private mount namespace)\n";
            ++skipped;
            continue;
        }
        EXPECT_EQ(*text, c.outcome);
    }
    // The test counts as skipped only when no case could run; one case that ran is enough for a
    // result.
    if (skipped == cases.size()) {
        GTEST_SKIP() << "making a second account needs root, and this machine has no private mount namespace";
    }
}

// A save's mark is set and cleared on workers, so the changes of one key
// may be made in another order than they were taken: a change made after a
// later one is dropped, so a late clearing never removes the mark of the
// save after it. Each case takes mark, clear, mark… in order and makes them
// in the order given; the key ends as the last one taken that was made.
TEST(SettingChangeOrder, AChangeMadeAfterALaterOneIsDropped) {
    struct Case {
        const char* name;
        // The changes in the order they are taken; `made` holds indexes into this list, in the
        // order they are carried out.
        std::vector<bool> taken;  // true: set the mark; false: clear it
        std::vector<size_t> made;
        std::optional<bool> ending;
    };
    // In the second case the changes run as 0, 2, 1: the mark is set, set again by the later
    // change, and then the clearing, taken before change 2, is dropped, so the key stays true. In
    // the last case the clearing runs first and the older mark is dropped, so the key stays
    // absent.
    const Case cases[] = {
        {"made in order", {true, false, true}, {0, 1, 2}, true},
        {"a clearing lands after the next mark", {true, false, true}, {0, 2, 1}, true},
        {"the first mark lands last", {true, false, true}, {2, 1, 0}, true},
        {"a clearing alone", {true, false}, {0, 1}, std::nullopt},
        {"the mark lands after its clearing", {true, false}, {1, 0}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        diskcore::test::TempDir folder;
        diskcore::DefaultsStore store(folder.path("defaults.json"));
        const std::string key = std::string("savingMark.") + c.name;
        std::vector<std::function<void()>> changes;
        for (bool mark : c.taken) {
            // A change takes its place in the order here, when it is created, and not when it
            // runs. An empty value stands for removing the key.
            changes.push_back(orderedSettingChange(store, key, mark ? std::optional<nlohmann::json>(true)
                                                                    : std::nullopt));
        }
        for (size_t index : c.made) {
            std::thread worker(changes[index]);
            worker.join();  // one after another, in the order of the case
        }
        EXPECT_EQ(store.boolValue(key), c.ending);
        // A second store on the same file sees only what was written, so a value held just in the
        // first store's memory would be noticed.
        diskcore::DefaultsStore reread(folder.path("defaults.json"));
        EXPECT_EQ(reread.boolValue(key), c.ending) << "as written to disk";
    }
}

TEST_F(History, ASaveCutShortByTheAppClosingIsReportedUntilALaterSaveEnds) {
    const std::string unfinished =
        "The previous save to History was interrupted when the app closed, so that scan was not saved.";
    // Kept so that the blocking function can still do the real work once released, and so that it
    // can be put back for the later models.
    auto saveStandIn = services.saveSnapshot;
    // Both flags are shared between the test's thread and the save's worker, so they are atomic.
    // The worker uses them by reference and must be finished with them before the test returns.
    std::atomic<bool> saving{false};
    std::atomic<bool> release{false};
    services.saveSnapshot = [&](const diskcore::ScanResult& scan, const std::string& directory, diskcore::Date at,
                                bool companions) {
        saving = true;
        while (!release) {
            std::this_thread::yield();
        }
        return saveStandIn(scan, directory, at, companions);
    };
    scanTo(tree(1000));
    model().saveSnapshot();
    // Waits until the worker is inside the save, so that the refresh below truly overlaps it.
    ASSERT_TRUE(waitUntil([&] { return saving.load(); }));
    // A refresh while the save runs says nothing of it.
    bool listed = false;
    model().refreshSnapshotHistory([&] { listed = true; });
    ASSERT_TRUE(waitUntil([&] { return listed; }));
    EXPECT_FALSE(model().snapshotHistoryWarning());
    // The application goes before the save's outcome is published.
    release = true;
    // No events are handled between the release and this line, so the model is gone before it can
    // announce the result.
    m_model.reset();

    services.saveSnapshot = saveStandIn;
    bool refreshed = false;
    model().refreshSnapshotHistory([&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    EXPECT_EQ(model().snapshotHistoryWarning(), unfinished);
    // A third model still shows the warning: reading it does not use it up, because what it rests
    // on outlives the model that showed it.
    m_model.reset();
    refreshed = false;
    model().refreshSnapshotHistory([&] { refreshed = true; });
    ASSERT_TRUE(waitUntil([&] { return refreshed; }));
    EXPECT_EQ(model().snapshotHistoryWarning(), unfinished) << "until a save ends";

    // A save that runs to its end takes the warning away, even though it saves a different scan.
    scanTo(tree(2000));
    saveAndWait();
    EXPECT_EQ(model().snapshotNotice(), "Snapshot saved to History");
    EXPECT_FALSE(model().snapshotHistoryWarning());
}

TEST_F(History, ListWarningsAndOverlappingLoads) {
    std::atomic<int> loads{0};
    services.loadHistory = [&loads](const std::string&) {
        // Both conditions are set at once to check that their sentences are joined into one
        // warning, the unreadable count first.
        SnapshotHistoryListing listing;
        listing.unreadableCount = 3;
        listing.limitReached = true;
        ++loads;
        SavedScanSnapshot record;
        record.id = Uuid::random();
        listing.snapshots.push_back(record);
        return listing;
    };
    auto& m = model();
    int done = 0;
    QSignalSpy published(&m, &ExplorerModel::savedSnapshotsChanged);
    // The second refresh starts before the first can publish. Both callbacks must still run, since
    // callers wait on them, but the list changes only once.
    m.refreshSnapshotHistory([&] { ++done; });
    m.refreshSnapshotHistory([&] { ++done; });
    EXPECT_TRUE(m.snapshotHistoryLoading());
    ASSERT_TRUE(waitUntil([&] { return done == 2; }));
    EXPECT_EQ(published.count(), 1) << "only the newest load publishes";
    EXPECT_FALSE(m.snapshotHistoryLoading());
    EXPECT_EQ(m.snapshotHistoryWarning(),
              "3 saved snapshots couldn’t be read. The saved-history display limit was reached.");

    services.loadHistory = [](const std::string&) -> SnapshotHistoryListing {
        throw diskcore::EngineError("SnapshotHistory", 1, "Snapshot history location is not a regular directory.");
    };
    // A separate model made after the loader was replaced, so it uses the failing one.
    ExplorerModel other(services, platform);
    // The single record put in here must still be listed afterwards: a failed load keeps the old
    // list instead of emptying it.
    other.setSavedSnapshots({SavedScanSnapshot{}}, testSeam());
    bool finished = false;
    other.refreshSnapshotHistory([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_EQ(other.snapshotHistoryWarning(),
              "Couldn’t load saved history. Try refreshing. Your saved files remain on this computer.");
    EXPECT_EQ(other.savedSnapshots().size(), 1u);
}

// Nothing has been saved, so the history folder does not exist yet. That is the normal state of a
// first start and must not be reported as a failed load.
TEST_F(History, MissingFolderGivesAnEmptyListWithoutWarning) {
    bool finished = false;
    model().refreshSnapshotHistory([&] { finished = true; });
    ASSERT_TRUE(waitUntil([&] { return finished; }));
    EXPECT_TRUE(model().savedSnapshots().empty());
    EXPECT_FALSE(model().snapshotHistoryWarning());
}

TEST_F(History, RetentionMovesTheOldestRecordsToTheTrash) {
    defaults->set("snapshotRetentionPerRoot", 7);
    // Eight scans of the same root, started at 1000 to 1007, against a limit of seven: the last
    // save pushes out exactly one record, the scan of 1000.
    for (int i = 0; i < 8; ++i) {
        scanTo(tree(1000 + i));
        saveAndWait();
    }
    auto& m = model();
    ASSERT_EQ(m.savedSnapshots().size(), 7u);
    EXPECT_FALSE(m.snapshotHistoryWarning());
    for (const auto& record : m.savedSnapshots()) {
        EXPECT_NE(record.scan.started, diskcore::Date{1000}) << "the oldest scan of the folder went";
    }
    // The record and both companions are in the Trash, each with its info.
    auto trashed = files(temp.path() + "/Trash/files");
    EXPECT_EQ(trashed.size(), 3u);
    EXPECT_EQ(files(temp.path() + "/Trash/info").size(), 3u);
    // Seven records remain, each with its index and tree file, which makes 21 files and shows that
    // no companion was left behind by the record that went.
    EXPECT_EQ(files(m.snapshotDirectory()).size(), 7u * 3u);
}

TEST_F(History, RetentionReportsAFailedMoveToTrash) {
    RefusingTrash refusing;
    services.trash = &refusing;
    defaults->set("snapshotRetentionPerRoot", 7);
    for (int i = 0; i < 8; ++i) {
        scanTo(tree(1000 + i));
        saveAndWait();
    }
    // A record that could not be moved stays in the list, so eight are shown despite the limit of
    // seven. The save itself still ends normally.
    EXPECT_EQ(model().savedSnapshots().size(), 8u);
    EXPECT_EQ(model().snapshotHistoryWarning(),
              "Older history could not all be moved to Trash. This item cannot be moved to the Trash.");
    EXPECT_FALSE(model().snapshotBusy());
}

TEST_F(History, TrashingARecordMovesItAndItsCompanions) {
    scanTo(tree(1000));
    saveAndWait();
    scanTo(tree(2000));
    saveAndWait();
    auto& m = model();
    ASSERT_EQ(m.savedSnapshots().size(), 2u);
    // The list runs from newest to oldest, so the scan of 1000 is at index 1. The record is copied
    // because the list changes when it is trashed.
    SavedScanSnapshot older = m.savedSnapshots().at(1);
    ASSERT_EQ(older.scan.started, diskcore::Date{1000});

    // Refused silently while another history job or a scan runs.
    for (auto block : std::vector<std::function<void(bool)>>{[&](bool on) { m.setSnapshotBusy(on, testSeam()); },
                                                             [&](bool on) { m.setBusy(on, testSeam()); }}) {
        block(true);
        bool done = false;
        m.trashSavedSnapshot(older, [&] { done = true; });
        // The callback must already have run when a refused call returns; there is no wait here.
        EXPECT_TRUE(done);
        block(false);
    }
    EXPECT_TRUE(files(temp.path() + "/Trash/files").empty());

    bool done = false;
    m.trashSavedSnapshot(older, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(m.savedSnapshots().size(), 1u);
    EXPECT_EQ(m.savedSnapshots()[0].scan.started, diskcore::Date{2000});
    EXPECT_FALSE(m.snapshotHistoryWarning());
    std::string id = older.id.text();
    auto trashed = files(temp.path() + "/Trash/files");
    // The companions start with a dot, which sorts before digits and letters, so they come first,
    // index before tree, and the record's .json file is last.
    ASSERT_EQ(trashed.size(), 3u);
    EXPECT_EQ(trashed[0], "." + id + ".index");
    EXPECT_EQ(trashed[1], "." + id + ".tree");
    EXPECT_NE(trashed[2].find("-" + id + ".json"), std::string::npos);
    // The id is part of all three file names, so none of the names left in the history folder may
    // contain it.
    for (const auto& name : files(m.snapshotDirectory())) {
        EXPECT_EQ(name.find(id), std::string::npos) << name;
    }

    // The same record again: the store no longer finds it.
    done = false;
    m.trashSavedSnapshot(older, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    EXPECT_EQ(m.snapshotHistoryWarning(),
              "Could not move all saved metadata to Trash. The saved record is unavailable.");
    EXPECT_EQ(m.savedSnapshots().size(), 1u);
}

TEST_F(History, OpenSavedScanRebuildsAndPublishes) {
    auto original = tree(1000);
    scanTo(original);
    saveAndWait();
    // A copy, because the scan and the list behind it change before the record is opened.
    auto record = model().savedSnapshots().at(0);
    EXPECT_EQ(record.fullTreeVersion, 1);
    EXPECT_EQ(record.fileIndexVersion, 1);
    EXPECT_FALSE(record.archivalWarning);
    // Four of the five nodes: bin lies a level deeper, in Tools.app, and is left out. The full
    // tree therefore has to come from the companion file.
    EXPECT_EQ(record.scan.nodes.size(), 4u) << "the listed record holds the root and its children";
    // Puts another scan in place, so that a start of 1000 further down can only come from the
    // opened record.
    scanTo(tree(2000));
    auto& m = model();
    // Focus, selection and workspace are moved away from where opening should leave them;
    // otherwise the checks below would pass even if nothing were reset.
    m.setFocus(1);
    m.setSelected(1);
    m.setWorkspace(Workspace::dashboard);
    m.openSavedScan(record);
    EXPECT_TRUE(m.busy());
    ASSERT_TRUE(waitUntil([&] { return !m.busy(); }));
    settle();
    EXPECT_EQ(m.scan()->started, diskcore::Date{1000});
    // The whole tree came back from the history folder.
    ASSERT_EQ(m.scan()->nodes.size(), original->nodes.size());
    EXPECT_EQ(m.scan()->rootPath, original->rootPath);
    // Compares node by node under the same id, so the saved tree must keep the numbering as well
    // as the contents.
    for (int64_t id = 0; id < static_cast<int64_t>(original->nodes.size()); ++id) {
        const auto& a = m.scan()->nodes[static_cast<size_t>(id)];
        const auto& b = original->nodes[static_cast<size_t>(id)];
        EXPECT_EQ(m.scan()->path(id), original->path(id));
        EXPECT_EQ(a.allocatedBytes, b.allocatedBytes);
        EXPECT_EQ(a.logicalBytes, b.logicalBytes);
        EXPECT_EQ(a.isDirectory, b.isDirectory);
    }
    EXPECT_TRUE(m.snapshotAlreadySaved());
    EXPECT_EQ(m.focus(), 0);
    EXPECT_FALSE(m.selected());
    EXPECT_EQ(m.workspace(), Workspace::explore);
    EXPECT_EQ(m.storageSection(), StorageSection::explore);
    // Searching backwards from position 0 is a test for a prefix. The text between the two checked
    // parts is left open.
    EXPECT_EQ(m.progress().rfind("Saved scan from ", 0), 0u);
    EXPECT_NE(m.progress().find(" · Rescan for current files and sizes"), std::string::npos);
    // Notes.app is a file and Viewer.APP an empty folder; neither is listed as an application.
    ASSERT_EQ(m.appNodes().size(), 1u);
    EXPECT_EQ(m.appNodes()[0].name, "Tools.app");
    // The two files are bin and Notes.app; folders are not counted.
    EXPECT_EQ(m.fileCount(), 2);
    EXPECT_EQ(m.rootLeaders(), (NodeIDList{1, 3})) << "Tools.app, then Notes.app; the empty Viewer.APP takes no space";
    EXPECT_FALSE(m.volumeFree());
    EXPECT_FALSE(m.scanPeakRSS());
    EXPECT_TRUE(m.quickWinNodes().empty());
    EXPECT_FALSE(m.developerReport().previousGroups());
    ASSERT_TRUE(m.mapIndex());
}

TEST_F(History, OpenRefusalsSummaryOnlyAndCancellation) {
    scanTo(tree(1000));
    auto& m = model();
    // Only the start is filled in, so the record does not claim a stored tree.
    SavedScanSnapshot summaryOnly;
    summaryOnly.scan.started = diskcore::Date{1000};
    // While an item is staged, opening is refused outright and no job starts. Clearing the list
    // below lets the same call go ahead.
    m.setStaged({1}, testSeam());
    m.openSavedScan(summaryOnly);
    EXPECT_FALSE(m.busy());
    m.setStaged({}, testSeam());
    m.openSavedScan(summaryOnly);
    ASSERT_TRUE(waitUntil([&] { return !m.busy(); }));
    EXPECT_EQ(m.message(), "This older snapshot contains a summary only. Run a new scan to save its full tree.");
    EXPECT_EQ(m.scan()->started, diskcore::Date{1000});

    m_model.reset();
    // Ends only when it is cancelled, so the opening cannot finish before cancel() reaches it,
    // whichever thread is faster.
    services.readSavedTree = [](const SavedScanSnapshot&, const std::string&,
                                const diskcore::CancellationToken& cancel) -> diskcore::ScanResult {
        while (!cancel.isCancelled()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        throw diskcore::CancelledError();
    };
    scanTo(tree(1000));
    model().openSavedScan(summaryOnly);
    model().cancel();
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
    EXPECT_EQ(model().progress(), "Opening saved scan cancelled");
    // A cancelled opening leaves the current scan in place.
    EXPECT_EQ(model().scan()->started, diskcore::Date{1000});
}

}  // namespace
}  // namespace zizarer::test
