// SPDX-License-Identifier: MIT
// Staging against the real cleanup preflight: a folder scanned by the real
// scanner, re-checked on disk when it is staged.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "ModelTestSupport.h"
#include "OnDiskTestSupport.h"
#include "diskcore/cleanup/CleanupActiveUse.h"
#include "diskcore/cleanup/RemovalMeasurement.h"

namespace zizarer::test {
namespace {

class StagingOnDisk : public ModelTest {
protected:
    void SetUp() override {
        root = temp.make("disk");
        temp.write("disk/app/main.c", "int main(void) { return 0; }\n");
        // The scanner never reads this name, so no rescan of "app" is complete.
        temp.write("disk/app/.env", "TOKEN=1\n");
        temp.write("disk/other/notes.txt", "notes\n");
        temp.write("disk/tidy/readme.txt", "readme\n");
        services.scan = ExplorerServices::standard().scan;
        services.preflight = preflightWith(table, runner, temp.path());
        model().start(root, std::nullopt, false, false, false);
        ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
        settle();
        ASSERT_TRUE(model().scan()) << model().progress();
    }

    int64_t nodeAt(const std::string& relative) { return nodeAtPath(*model().scan(), root + "/" + relative); }

    void stageAndWait(int64_t id) {
        bool finished = false;
        model().stage(id, {}, {}, [&finished] { finished = true; });
        // The callback and the idle state are both awaited, since either alone could leave work
        // unfinished. The limit is 30000 because the check reads the disk again.
        ASSERT_TRUE(waitUntil([&] { return finished && !model().busy(); }, 30000));
        settle();
    }

    NoProcesses table;
    SilentRunner runner;
    std::string root;
};

TEST_F(StagingOnDisk, AnUnchangedCompleteFolderIsStaged) {
    int64_t tidy = nodeAt("tidy");
    stageAndWait(tidy);
    EXPECT_FALSE(model().message()) << *model().message();
    EXPECT_EQ(model().staged(), (NodeIDSet{tidy}));
    EXPECT_TRUE(model().incompleteCleanup().empty());
    EXPECT_TRUE(platform.alerts.empty());
    EXPECT_EQ(model().progress(), "Added tidy to Cleanup · Nothing moved yet");
}

TEST_F(StagingOnDisk, RefusalsCarryThePreflightSentence) {
    // A file that grew since the scan: the rescan no longer matches.
    std::ofstream(root + "/other/notes.txt", std::ios::app) << "more\n";
    int64_t other = nodeAt("other");
    stageAndWait(other);
    EXPECT_EQ(model().message(), "Could not add other to cleanup. The cleanup candidate changed: notes.txt.");
    EXPECT_EQ(model().progress(), "Item needs attention · Nothing added");
    EXPECT_TRUE(model().staged().empty());

    // An excluded folder is refused before anything is read.
    int64_t tidy = nodeAt("tidy");
    // Nothing in this folder has changed on disk, so the exclusion alone accounts for the refusal.
    model().addExcludedFolders({root + "/tidy"});
    stageAndWait(tidy);
    EXPECT_EQ(model().message(),
              "Could not add tidy to cleanup. tidy is excluded or contains an excluded folder. Remove the exclusion "
              "in Settings before reviewing cleanup again.");
    EXPECT_TRUE(model().staged().empty());
    EXPECT_FALSE(model().busy());
}

TEST_F(StagingOnDisk, AnIncompleteRescanIsAcceptedOnlyWithAddAnyway) {
    int64_t app = nodeAt("app");
    platform.answers = {0};  // "Cancel"
    stageAndWait(app);
    ASSERT_EQ(platform.alerts.size(), 1u);
    EXPECT_EQ(platform.alerts[0].message, "app couldn’t be fully checked");
    // rfind with position 0 can match only at the start, so this is a prefix test and the rest of
    // the text is left open.
    EXPECT_EQ(platform.alerts[0].informative.rfind("1 unreadable or excluded item was skipped.", 0), 0u);
    ASSERT_TRUE(platform.alerts[0].details);
    EXPECT_EQ(platform.alerts[0].details->rfind(".env", 0), 0u) << *platform.alerts[0].details;
    EXPECT_EQ(model().progress(), "Nothing added · Keep exploring");
    EXPECT_TRUE(model().staged().empty());
    // Declining is the user's choice and not a failed check, so it shows in the progress text and
    // sets no message.
    EXPECT_FALSE(model().message());

    platform.answers = {1};  // "Add Anyway": the second check accepts the same review
    stageAndWait(app);
    EXPECT_FALSE(model().message()) << *model().message();
    EXPECT_EQ(model().staged(), (NodeIDSet{app}));
    ASSERT_EQ(model().incompleteCleanup().count(app), 1u);
    const auto& review = model().incompleteCleanup().at(app);
    EXPECT_EQ(review.skipped, 1);
    EXPECT_TRUE(review.canAcknowledge);
    ASSERT_EQ(review.evidence.size(), 1u);
    EXPECT_EQ(review.evidence[0].path, root + "/app/.env");

    // Once the folder reads completely, staging it again drops the review.
    struct stat before {};
    // Taken before the unlink, because removing an entry moves the folder's modification time.
    ASSERT_EQ(::stat((root + "/app").c_str(), &before), 0);
    ASSERT_EQ(::unlink((root + "/app/.env").c_str()), 0);
    timespec times[2] = {before.st_atim, before.st_mtim};
    // Puts the recorded times back to the nanosecond, so the folder's modification time gives no
    // sign of a change since the scan and the missing .env is what differs.
    ASSERT_EQ(::utimensat(AT_FDCWD, (root + "/app").c_str(), times, 0), 0);
    // Earlier alerts stay in the list, so an unchanged count is what proves that no new question
    // was asked.
    size_t alerts = platform.alerts.size();
    stageAndWait(app);
    EXPECT_FALSE(model().message()) << *model().message();
    EXPECT_EQ(platform.alerts.size(), alerts);
    EXPECT_EQ(model().staged(), (NodeIDSet{app}));
    EXPECT_TRUE(model().incompleteCleanup().empty());
}

TEST_F(StagingOnDisk, TheStagedSizeIsWhatTheLiveMeasurementFrees) {
    // Build outputs linked twice inside "target", one of them also from a
    // cache outside, and a file linked from two folders staged together.
    temp.write("disk/target/debug/app", std::string(20000, 'a'));
    temp.write("disk/target/debug/libshared.so", std::string(9000, 's'));
    temp.write("disk/pair/a/one.bin", std::string(10000, '1'));
    temp.make("disk/target/debug/deps");
    temp.make("disk/cache");
    temp.make("disk/pair/b");
    // Hard links share one file's storage, which is freed only when the last name goes. Both names
    // of this file lie inside "target", so removing that folder frees it.
    ASSERT_EQ(::link((root + "/target/debug/app").c_str(), (root + "/target/debug/deps/app-1f").c_str()), 0);
    ASSERT_EQ(::link((root + "/target/debug/libshared.so").c_str(), (root + "/cache/libshared.so").c_str()), 0);
    ASSERT_EQ(::link((root + "/pair/a/one.bin").c_str(), (root + "/pair/b/one.bin").c_str()), 0);
    // The scan from SetUp knows neither these files nor their links, so the model has to scan
    // again before anything is staged.
    model().start(root, std::nullopt, false, false, false);
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && !model().busy(); }));
    settle();
    ASSERT_TRUE(model().allocationIndex());

    // In turn: "target" frees app but not libshared.so, which the cache still names; both pair
    // folders free one.bin once; "pair/a" alone leaves its other name; adding "cache" frees
    // libshared.so too; the last selection removes one name each of app and one.bin and frees
    // neither file.
    const std::vector<std::vector<std::string>> selections = {
        {"target"}, {"pair/a", "pair/b"}, {"pair/a"}, {"target", "cache"}, {"target/debug/deps", "pair/b"}};
    for (const auto& selection : selections) {
        SCOPED_TRACE(selection.front() + " and " + std::to_string(selection.size() - 1) + " more");
        // Emptied for each selection, as leftovers would add bytes that the paths measured below
        // don't cover.
        model().setStaged({}, testSeam());
        std::vector<std::string> paths;
        for (const auto& relative : selection) {
            stageAndWait(nodeAt(relative));
            paths.push_back(root + "/" + relative);
        }
        // Guards the comparison: a refused folder would make the two sides measure different
        // selections.
        ASSERT_EQ(model().staged().size(), selection.size()) << model().message().value_or("");
        diskcore::CancellationToken token;
        const auto report = diskcore::RemovalMeasurement::measure(
            paths, {}, diskcore::RemovalMeasurement::kStandardEntryLimit, token);
        // The left side comes from the scan's index and the right side from reading the disk now,
        // so they agree only if links are counted the same way in both.
        EXPECT_EQ(model().stagedExclusiveBytes(), report.total.freesBytes);
    }
}

}  // namespace
}  // namespace zizarer::test
