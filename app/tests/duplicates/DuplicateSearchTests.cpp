// SPDX-License-Identifier: MIT
// The duplicate search over the loaded scan: its settings, its log, its generations.
#include "ModelTestSupport.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "diskcore/trash/FreedesktopTrash.h"

namespace zizarer::test {
namespace {

class DuplicateSearch : public OneFolderTest {};

// A duplicate finder the test controls: it records its options, sends log
// lines, and waits until released.
struct FakeFinder {
    // Held while the options are recorded, because the search calls the finder on another thread
    // than the test's.
    std::mutex mutex;
    std::optional<DuplicateSearchOptions> options;
    int lines = 0;
    // Atomic because the test clears it while the finder is polling it.
    std::atomic<bool> hold{false};
    std::optional<std::string> error;
    int64_t changed = 0;
    // The returned function keeps a pointer to this object, so the finder must outlive every
    // search that uses it. A call records its options, sends the log lines, waits while held, and
    // then throws or returns one group.
    DuplicateSearchEngine::Find function() {
        return [this](const diskcore::ScanResult&, const DuplicateSearchOptions& given, const DuplicateLog& log,
                      const diskcore::CancellationToken& cancel) {
            {
                std::lock_guard lock(mutex);
                options = given;
            }
            for (int i = 0; i < lines; ++i) {
                // The log callback may be unset, so it is tested before each call.
                if (log) {
                    log("line " + std::to_string(i));
                }
            }
            // Ends on release or on cancellation. After either one the call goes on to its error
            // or its group, so a cancelled search still hands back a result that the model has to
            // deal with.
            while (hold && !cancel.isCancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (error) {
                throw diskcore::EngineError("DiskAnalysis", 1, *error);
            }
            // One group of nodes 1 and 2 with 10 wasted bytes, whatever scan was given. A test
            // that finds the list empty therefore knows the result was not stored.
            return DuplicateFindings{{DuplicateGroup{"10:1,2", {1, 2}, 10}}, changed};
        };
    }
};

TEST_F(DuplicateSearch, DuplicateSettingsAreClampedAndTypeChecked) {
    FakeFinder finder;
    // The old model goes first, then the finder is put into the services, and SetUp runs again so
    // that the next model is made with it.
    m_model.reset();
    services.engines.edit(DuplicateSearchEngine{}).find = finder.function();
    SetUp();
    // The settings are JSON values so that a case can also store text where a number belongs.
    struct Case {
        nlohmann::json coverage;
        nlohmann::json concurrency;
        int64_t expectedCoverage;
        int64_t expectedConcurrency;
    };
    // Coverage is held to 1 through 100 and concurrency to 1 through 8: 0 becomes 1, 250 becomes
    // 100, and 12 becomes 8. The texts "50" and "2" are not converted; they give the defaults 100
    // and 4.
    for (const Case& c : {Case{0, 12, 1, 8}, Case{-5, 0, 1, 1}, Case{250, 3, 100, 3}, Case{"50", "2", 100, 4}}) {
        defaults->set("duplicateCoveragePercent", c.coverage);
        defaults->set("duplicateHashConcurrency", c.concurrency);
        model().feature<DuplicateReviewModel>().findDuplicates();
        ASSERT_TRUE(waitUntil([&] { return !model().feature<DuplicateReviewModel>().groups().loading; }));
        EXPECT_EQ(finder.options->coveragePercent, c.expectedCoverage);
        EXPECT_EQ(finder.options->hashConcurrency, c.expectedConcurrency);
        EXPECT_TRUE(finder.options->useHashCache);
        EXPECT_TRUE(model().feature<DuplicateReviewModel>().searched());
        ASSERT_EQ(model().feature<DuplicateReviewModel>().groups().value.size(), 1u);
    }
}

// Uses the real scanner and finder on files on disk, with no fake in between.
TEST_F(DuplicateSearch, TheEngineFinderSearchesTheLoadedScan) {
    temp.write("tree/a/copy.bin", std::string(5000, 'd'));
    temp.write("tree/b/copy.bin", std::string(5000, 'd'));
    // Has the same size as the two copies but other content, so size alone must not put it in
    // their group.
    temp.write("tree/b/other.bin", std::string(5000, 'e'));
    diskcore::ScanOptions options;
    options.root = temp.path() + "/tree";
    auto& m = model();
    m.setScan(std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, diskcore::CancellationToken())), testSeam());
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<DuplicateReviewModel>().groups().loading; }));
    EXPECT_EQ(m.feature<DuplicateReviewModel>().groups().error, std::nullopt);
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().searched());
    ASSERT_EQ(m.feature<DuplicateReviewModel>().groups().value.size(), 1u);
    const auto& scan = *m.scan();
    EXPECT_EQ(scan.path(m.feature<DuplicateReviewModel>().groups().value[0].nodeIDs()[0]), options.root + "/a/copy.bin");

    EXPECT_EQ(m.feature<DuplicateReviewModel>().changedFiles(), 0);

    // A member deleted since the scan is left out, with its pair; the
    // search still finishes, and the count of such files comes with it.
    std::remove((options.root + "/b/copy.bin").c_str());
    // The loaded scan still lists the deleted file, so the finder meets it only when it goes to
    // the disk. One copy is left, which makes no group, and the missing file is counted once.
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<DuplicateReviewModel>().groups().loading; }));
    EXPECT_EQ(m.feature<DuplicateReviewModel>().groups().error, std::nullopt);
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().searched());
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().groups().value.empty());
    EXPECT_EQ(m.feature<DuplicateReviewModel>().changedFiles(), 1);
    // The count belongs to that search: forgotten with its results.
    m.feature<DuplicateReviewModel>().invalidateDuplicateReview();
    EXPECT_EQ(m.feature<DuplicateReviewModel>().changedFiles(), 0);
}

TEST_F(DuplicateSearch, CopiesInTheTrashAndTheApplicationDataAreNeverGrouped) {
    // This process's home and data folder (its Trash and the application's
    // own folder), scanned together: a folder moved to the Trash leaves a
    // copy there of a file still at home.
    const std::string home = qEnvironmentVariable("HOME").toStdString();
    const std::string data = qEnvironmentVariable("XDG_DATA_HOME").toStdString();
    // Creates the parent folders first, since opening an output file does not create them.
    const auto write = [](const std::string& path, const std::string& content) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream(path, std::ios::binary) << content;
    };
    const std::string code = home + "/trash-and-data-copies";
    // Three equal files, of which the one under old goes to the Trash below. The two left at home
    // must still form a group, so the Trash copy has to drop out alone.
    write(code + "/service/assets.bin", std::string(5001, 'a'));
    write(code + "/kept/assets.bin", std::string(5001, 'a'));
    write(code + "/old/assets.bin", std::string(5001, 'a'));
    write(code + "/settings.json", std::string(301, 's'));
    // Equal to the settings file at home. With this copy left out the other has no partner, so
    // neither may show up in a group.
    write(data + "/Zizarer/settings.json", std::string(301, 's'));
    diskcore::FreedesktopTrash::standard().moveToTrash(code + "/old");
    diskcore::ScanOptions options;
    // The parent of the home folder, so that one scan covers both the home and the data folder.
    options.root = std::filesystem::path(home).parent_path().string();
    auto& m = model();
    m.setScan(std::make_shared<const diskcore::ScanResult>(
                  diskcore::DiskScanner::scan(options, diskcore::CancellationToken())),
              testSeam());
    auto& duplicates = m.feature<DuplicateReviewModel>();
    duplicates.findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !duplicates.groups().loading; }));
    EXPECT_EQ(duplicates.groups().error, std::nullopt);
    const auto& scan = *m.scan();
    std::set<std::string> assets;
    for (const auto& group : duplicates.groups().value) {
        for (int64_t id : group.nodeIDs()) {
            const std::string path = scan.path(id);
            EXPECT_NE(path.rfind(data + "/", 0), 0u) << path;
            // The scan can hold other equal files, so only the names this test wrote are collected
            // for the exact comparison.
            if (path.find("assets.bin") != std::string::npos) {
                assets.insert(path);
            }
        }
    }
    EXPECT_EQ(assets, (std::set<std::string>{code + "/kept/assets.bin", code + "/service/assets.bin"}));
    // The home belongs to the whole test process, so the files are removed here and later scans of
    // it do not meet them.
    std::filesystem::remove_all(code);
}

TEST_F(DuplicateSearch, DuplicateLogIsKeptOnlyWhenVerbose) {
    FakeFinder finder;
    finder.lines = 150;
    m_model.reset();
    services.engines.edit(DuplicateSearchEngine{}).find = finder.function();
    SetUp();
    model().feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return model().feature<DuplicateReviewModel>().searched(); }));
    // Lets log lines that are still on their way arrive, so that an empty log means they were not
    // kept.
    settle();
    EXPECT_TRUE(model().feature<DuplicateReviewModel>().log().empty());
    // Changed on the existing model, so the setting has to take effect with the next search.
    defaults->set("duplicateVerboseLog", true);
    model().feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return model().feature<DuplicateReviewModel>().searched(); }));
    settle();
    ASSERT_EQ(model().feature<DuplicateReviewModel>().log().size(), 100u);
    EXPECT_EQ(model().feature<DuplicateReviewModel>().log().front(), "line 50");
    EXPECT_EQ(model().feature<DuplicateReviewModel>().log().back(), "line 149");
}

TEST_F(DuplicateSearch, DuplicateSearchGenerations) {
    FakeFinder finder;
    finder.hold = true;
    m_model.reset();
    services.engines.edit(DuplicateSearchEngine{}).find = finder.function();
    SetUp();
    auto& m = model();
    m.feature<DuplicateReviewModel>().findDuplicates();
    // Read once the held search has started, so a second start that changed anything would show as
    // another version.
    auto version = m.feature<DuplicateReviewModel>().version();
    m.feature<DuplicateReviewModel>().findDuplicates();
    EXPECT_EQ(m.feature<DuplicateReviewModel>().version(), version) << "a running search refuses a second";
    // Replacing the scan while a search runs: its late result is dropped.
    TreeBuilder tree("/other");
    tree.file(0, "x", 1);
    // Released just before the scan is replaced, so the finder's group for the old scan can still
    // arrive afterwards.
    finder.hold = false;
    m.setScan(tree.build(), testSeam());
    settle();
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().groups().value.empty());
    EXPECT_FALSE(m.feature<DuplicateReviewModel>().groups().loading);

    // The finder is no longer held, so this search throws at once. Its message must reach the
    // page, and a failed search must not count as searched.
    finder.error = "Duplicate search needs a readable file.";
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<DuplicateReviewModel>().groups().loading; }));
    EXPECT_EQ(m.feature<DuplicateReviewModel>().groups().error, "Duplicate search needs a readable file.");
    EXPECT_FALSE(m.feature<DuplicateReviewModel>().searched());

    // The page's cancel action, then a fresh search.
    finder.error.reset();
    finder.hold = true;
    m.feature<DuplicateReviewModel>().findDuplicates();
    // Has to end the running state at once, while the finder is still held; otherwise the next
    // start would be refused like the second one above.
    m.feature<DuplicateReviewModel>().invalidateDuplicateReview();
    finder.hold = false;
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return m.feature<DuplicateReviewModel>().searched(); }));
}

TEST_F(DuplicateSearch, CopiesACleanupRemovedLeaveTheirGroupsSiftedOnAWorker) {
    // Three groups: x in two folders and deep inside a third, y a pair, z
    // three loose copies.
    TreeBuilder tree("/home/owner");
    // The two sizes of a file differ on purpose: the last one, equal within a group, goes into the
    // group's ID, and the other goes into the wasted bytes.
    const int64_t keep = tree.folder(0, "keep");
    const int64_t x1 = tree.file(keep, "x1", 400, 300);
    const int64_t x2 = tree.file(0, "x2", 500, 300);
    const int64_t old = tree.folder(0, "old");
    const int64_t inner = tree.folder(old, "inner");
    const int64_t x3 = tree.file(inner, "x3", 600, 300);
    const int64_t y1 = tree.file(0, "y1", 70, 50);
    const int64_t y2 = tree.file(0, "y2", 80, 50);
    const int64_t z1 = tree.file(0, "z1", 10, 9);
    const int64_t z2 = tree.file(0, "z2", 20, 9);
    const int64_t z3 = tree.file(0, "z3", 30, 9);
    const int64_t unrelated = tree.folder(0, "unrelated");
    tree.file(unrelated, "notes", 5);
    auto& m = model();
    m.setScan(tree.build(), testSeam());
    auto& review = m.feature<DuplicateReviewModel>();
    // Wasted bytes are the sum of the copies less the smallest. For x that is 400 + 500 + 600 -
    // 400 = 1100, for y 80, and for z 50.
    const DuplicateGroups found = {DuplicateGroup(DuplicateGroup::makeID(300, {x1, x2, x3}), {x1, x2, x3}, 1100),
                                   DuplicateGroup(DuplicateGroup::makeID(50, {y1, y2}), {y1, y2}, 80),
                                   DuplicateGroup(DuplicateGroup::makeID(9, {z1, z2, z3}), {z1, z2, z3}, 50)};
    // Writes the groups as one line of names and wasted bytes. It also checks that each ID matches
    // the members still present, so a sifted group must get a new ID.
    const auto text = [&] {
        std::string out;
        for (const auto& group : review.groups().value) {
            for (int64_t id : group.nodeIDs()) {
                out += std::string(m.scan()->nodes[static_cast<size_t>(id)].name) + " ";
            }
            out += "(" + std::to_string(group.wastedBytes()) + ")";
            EXPECT_EQ(group.id(), DuplicateGroup::makeID(m.scan()->nodes[static_cast<size_t>(group.nodeIDs()[0])].logicalBytes,
                                                         group.nodeIDs()));
            out += "; ";
        }
        return out;
    };
    const std::string before = "x1 x2 x3 (1100); y1 y2 (80); z1 z2 z3 (50); ";
    struct Case {
        NodeIDSet removed;
        std::string after;
    };
    // A removed folder takes everything below it along, at any depth. Without old, x keeps 400 and
    // 500 and wastes 500; without inner and x1 only x2 is left, and a single copy is no group.
    // Removing the root empties the list.
    const Case cases[] = {
        {{unrelated}, before},
        {{old}, "x1 x2 (500); y1 y2 (80); z1 z2 z3 (50); "},
        {{inner, x1}, "y1 y2 (80); z1 z2 z3 (50); "},
        {{y2}, "x1 x2 x3 (1100); z1 z2 z3 (50); "},
        {{z1}, "x1 x2 x3 (1100); y1 y2 (80); z2 z3 (30); "},
        {{x1, y1, z3}, "x2 x3 (600); z1 z2 (20); "},
        {{0}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.removed));
        // Starts again from the full groups, since the case before has sifted them. The check that
        // follows also shows that the earlier removals are not applied to groups set later.
        review.setGroups({.value = found});
        settle();
        ASSERT_EQ(text(), before);
        m.setRemovedByCleanup(c.removed, testSeam());
        EXPECT_EQ(text(), before) << "the interface thread hands the sifting to a worker";
        settle();
        EXPECT_EQ(text(), c.after);
        EXPECT_FALSE(review.groups().loading);
    }

    // Groups replaced while the sifting runs are not overwritten by it.
    review.setGroups({.value = found});
    m.setRemovedByCleanup({old}, testSeam());
    // Set before the worker's result is taken in. Storing that result would bring back the x and z
    // groups.
    review.setGroups({.value = {found[1]}});
    settle();
    EXPECT_EQ(text(), "y1 y2 (80); ");
    // Nor is a review forgotten meanwhile.
    review.setGroups({.value = found});
    // Here the sifting starts from the full groups, so x and z would reappear if its result were
    // stored after the review is forgotten.
    m.setRemovedByCleanup({y1}, testSeam());
    review.invalidateDuplicateReview();
    settle();
    EXPECT_EQ(text(), "");
}

}  // namespace
}  // namespace zizarer::test
