// SPDX-License-Identifier: MIT
// The git models of the pages on real git: the checkouts of a scan grouped
// by repository, one worktree review from inspection to the Trash, and the
// inspector's evidence loads.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QSignalSpy>

#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>

#include "ModelTestSupport.h"
#include "diskcore/git/GitWorktreeManager.h"
#include "diskcore/scan/DiskScanner.h"
#include "model/git/GitEvidenceModel.h"
#include "model/git/GitWorktreeReviewModel.h"
#include "model/git/GitWorktreeSectionModel.h"
#include "model/work/WorkCoordinator.h"
#include "support/SecondAccount.h"

namespace zizarer::test {
namespace {

namespace fs = std::filesystem;

// Runs a fixed shell line of the test's own (paths are the test's folders).
void sh(const std::string& line) {
    const std::string command = "set -e; export GIT_CONFIG_NOSYSTEM=1 HOME=/nonexistent; " + line + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << line;
}

const char* kGit = "git -c user.name=T -c user.email=t@example.org -c init.defaultBranch=main";

// A gate a stand-in runs into until the test opens it.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// Opens the gate when the test ends, however it ends.
struct GateOpener {
    std::shared_ptr<Gate> gate;
    ~GateOpener() { gate->release(); }
};

class GitModels : public ModelTest {
protected:
    // <temp>/code/repo (main checkout), <temp>/code/feature (its linked
    // worktree, branch pushed to <temp>/code/upstream.git), <temp>/code/other
    // (a second repository) and <temp>/code/broken (a ".git" file git
    // rejects).
    void makeRepositories() {
        const std::string code = temp.make("code");
        sh("cd '" + code + "' && " + kGit + " init -q repo && cd repo && echo hi > a.txt && " + kGit +
           " add a.txt && " + kGit + " commit -q -m one && " + kGit + " init -q --bare ../upstream.git && " + kGit +
           " remote add origin ../upstream.git && " + kGit + " push -q origin main && " + kGit +
           " worktree add -q ../feature -b feature && cd ../feature && " + kGit + " push -q -u origin feature");
        sh("cd '" + code + "' && " + kGit + " init -q other && cd other && echo x > b.txt && " + kGit +
           " add b.txt && " + kGit + " commit -q -m one");
        temp.write("code/broken/.git", "gitdir: /nonexistent\n");
        // Dated back so that the review sees no recent activity.
        sh("find '" + code + "' -exec touch -h -d '30 days ago' {} +");
        this->code = code;
    }

    diskcore::SharedScan scanOf(const std::string& root) {
        diskcore::ScanOptions options;
        options.root = root;
        return std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, {}));
    }

    std::string code;
};

TEST(GitRepositoryKey, LineBreaksGoAtBothEndsOnly) {
    using S = GitWorktreeSectionModel;
    EXPECT_EQ(S::repositoryKey(std::string("/r/.git\n")), "/r/.git");
    EXPECT_EQ(S::repositoryKey(std::string("\n/r/.git\n\n")), "/r/.git");
    EXPECT_EQ(S::repositoryKey(std::string("/r a/.git \n")), "/r a/.git ") << "spaces are kept";
    EXPECT_EQ(S::repositoryKey(std::nullopt), "Repository metadata unavailable");
}

TEST_F(GitModels, CheckoutsAreGroupedByRepository) {
    makeRepositories();
    scanTo(scanOf(code));
    GitWorktreeSectionModel section(model());
    ASSERT_TRUE(waitUntil([&] { return !section.groups().loading; }));
    const auto& groups = section.groups().value;
    ASSERT_EQ(groups.size(), 3u);
    const std::string repoKey = fs::canonical(code + "/repo/.git").string();
    ASSERT_TRUE(groups.count(repoKey));
    const auto& shared = groups.at(repoKey);
    ASSERT_EQ(shared.size(), 2u) << "the main checkout and its worktree share one group";
    EXPECT_EQ(shared[0].path, code + "/feature");
    EXPECT_EQ(shared[1].path, code + "/repo");
    ASSERT_TRUE(groups.count("Repository metadata unavailable"));
    EXPECT_EQ(groups.at("Repository metadata unavailable")[0].path, code + "/broken");
    EXPECT_LT(groups.begin()->first, std::next(groups.begin())->first) << "keys ascend";
}

TEST_F(GitModels, AResultForAReplacedScanIsDroppedAndTheLoadedScanIsDiscovered) {
    makeRepositories();
    // Shared with the worker, which may outlive a failed assertion.
    auto gate = std::make_shared<Gate>();
    auto calls = std::make_shared<std::atomic<int>>(0);
    auto run = [gate, calls, real = diskcore::GitCheckoutProbe::localRunner()](
                   const std::string& folder, const std::vector<std::string>& arguments) {
        if ((*calls)++ == 0) {
            gate->wait();
        }
        return real(folder, arguments);
    };
    const GateOpener opener{gate};
    temp.make("second/only");
    sh("cd '" + temp.path() + "/second/only' && " + kGit + " init -q .");
    scanTo(scanOf(code));
    GitWorktreeSectionModel section(model(), run);
    ASSERT_TRUE(waitUntil([&] { return *calls > 0; }));
    // A new scan lands while git is held (scanTo would wait for the worker).
    scanner->result = scanOf(temp.path() + "/second");
    model().start(temp.path() + "/second", std::nullopt, false, true, false);
    ASSERT_TRUE(waitUntil([&] { return !model().isScanning() && model().scan()->rootPath == temp.path() + "/second"; }))
        << model().progress();
    EXPECT_TRUE(section.groups().loading) << "the running discovery is still out";
    gate->release();
    ASSERT_TRUE(waitUntil([&] { return section.discoveries() == 2 && !section.groups().loading; }));
    ASSERT_EQ(section.groups().value.size(), 1u) << "the list shows the loaded scan's checkouts";
    EXPECT_EQ(section.groups().value.begin()->second[0].path, temp.path() + "/second/only");
}

TEST_F(GitModels, AReviewedWorktreeGoesToTheTrashAndBusyLastsUntilDone) {
    makeRepositories();
    scanTo(scanOf(code));
    GitWorktreeReviewModel review(model());
    const auto candidates = diskcore::GitWorktreeManager::discover(*model().scan(), {});
    const auto feature = std::find_if(candidates.begin(), candidates.end(),
                                      [&](const auto& c) { return c.path == code + "/feature"; });
    ASSERT_NE(feature, candidates.end());

    review.inspect(*feature);
    EXPECT_TRUE(review.presented());
    EXPECT_TRUE(review.working()) << "the sheet opens before git runs";
    EXPECT_FALSE(review.review());
    EXPECT_FALSE(review.message());
    EXPECT_TRUE(model().busy());
    review.close();
    EXPECT_TRUE(review.presented()) << "no closing while inspecting";
    review.inspect(*feature);  // a second review while one is open: refused
    ASSERT_TRUE(waitUntil([&] { return !review.working(); }));
    ASSERT_TRUE(review.review()) << review.message().value_or("");
    ASSERT_TRUE(review.review()->canRemove()) << review.review()->removalBlockers[0];
    EXPECT_EQ(review.review()->branch, std::optional<std::string>("refs/heads/feature"));

    review.remove();
    ASSERT_TRUE(waitUntil([&] { return !review.working(); }));
    EXPECT_EQ(review.message(), std::optional<std::string>(GitWorktreeReviewModel::kRemovedNotice));
    EXPECT_EQ(model().progress(), GitWorktreeReviewModel::kRemovedNotice);
    EXPECT_FALSE(review.review());
    EXPECT_FALSE(fs::exists(code + "/feature"));
    EXPECT_FALSE(fs::is_empty(temp.path() + "/Trash/files")) << "checkout and record went to the Trash";
    sh("cd '" + code + "/repo' && git rev-parse --verify -q refs/heads/feature");
    EXPECT_TRUE(model().busy()) << "busy until Done";
    review.close();
    EXPECT_FALSE(review.presented());
    EXPECT_FALSE(model().busy());
    EXPECT_TRUE(review.message()) << "kept until the next inspect";
}

TEST_F(GitModels, ASheetThatGoesOtherwiseReleasesBusyWhenItsWorkEnds) {
    makeRepositories();
    scanTo(scanOf(code));
    const auto candidates = diskcore::GitWorktreeManager::discover(*model().scan(), {});
    ASSERT_FALSE(candidates.empty());
    // Ended while idle: at once.
    auto idle = std::make_unique<GitWorktreeReviewModel>(model());
    idle->inspect(candidates[0]);
    ASSERT_TRUE(waitUntil([&] { return !idle->working(); }));
    idle->end();
    EXPECT_FALSE(model().busy());
    EXPECT_FALSE(idle->presented());
    // Ended, then destroyed, while inspecting: when the inspection ends.
    auto running = std::make_unique<GitWorktreeReviewModel>(model());
    running->inspect(candidates[0]);
    running->end();
    EXPECT_TRUE(model().busy());
    running.reset();
    EXPECT_TRUE(model().busy()) << "the inspection still runs";
    ASSERT_TRUE(waitUntil([&] { return !model().busy(); }));
    // The owner on the page that holds the section may review (the window
    // being on a review page holds back scheduled scans only).
    platform.windowVisible = true;
    model().setWorkspace(Workspace::developer);
    ASSERT_TRUE(model().scanScheduleBlockReason());
    idle->inspect(candidates[0]);
    EXPECT_TRUE(idle->presented());
    ASSERT_TRUE(waitUntil([&] { return !idle->working(); }));
    idle->close();
    // A blocked explorer model opens no review.
    model().setStaged({0}, testSeam());
    idle->inspect(candidates[0]);
    EXPECT_FALSE(idle->presented());
}

TEST_F(GitModels, OnlyTheLastShownFolderGetsItsCounts) {
    auto gate = std::make_shared<Gate>();
    const GateOpener opener{gate};
    GitEvidenceModel evidence(model().jobs(), [gate](const std::string& folder) {
        if (folder == "/a") {
            gate->wait();
            return diskcore::GitCheckoutEvidence{1, 1, 1};
        }
        return diskcore::GitCheckoutEvidence{2, std::nullopt, 0};
    });
    QSignalSpy changed(&evidence, &GitEvidenceModel::changed);
    evidence.show("/a");
    EXPECT_TRUE(evidence.isLoading());
    evidence.show("/b");
    ASSERT_TRUE(waitUntil([&] { return evidence.evidence().has_value(); }));
    gate->release();
    model().waitForWorkers();
    settle();
    EXPECT_EQ(evidence.folder(), "/b");
    EXPECT_EQ(evidence.evidence(), (diskcore::GitCheckoutEvidence{2, std::nullopt, 0}));
    const int sent = changed.count();
    evidence.show("/b");
    EXPECT_EQ(changed.count(), sent) << "the same folder is not asked again";
}

// The inspector's counts go the guarded road with the repository pinned: a
// checkout whose `.git` links into a folder another account owns (which
// could swap the git folder between the guard and the status) gets no
// counts; the same checkout counts once that folder is the owner's.
TEST_F(GitModels, TheInspectorsCountsRefuseAGitFolderAnotherAccountCouldSwap) {
    diskcore::test::SecondAccount other;
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    const std::string theirs = temp.make("theirs");
    const std::string checkout = temp.make("checkout");
    sh("cd '" + checkout + "' && " + kGit + " init -q && echo hi > a.txt && " + kGit + " add a.txt && " + kGit +
       " commit -q -m one && echo changed > a.txt && mv .git '" + theirs + "/repository.git' && ln -s '" + theirs +
       "/repository.git' .git");
    ASSERT_EQ(::chown(theirs.c_str(), other.uid(), other.gid()), 0);
    GitEvidenceModel evidence(model().jobs());
    evidence.show(checkout);
    ASSERT_TRUE(waitUntil([&] { return evidence.evidence().has_value(); }));
    EXPECT_EQ(evidence.evidence(), diskcore::GitCheckoutEvidence{});

    ASSERT_EQ(::chown(theirs.c_str(), 0, 0), 0);
    evidence.clear();
    evidence.show(checkout);
    ASSERT_TRUE(waitUntil([&] { return evidence.evidence().has_value(); }));
    EXPECT_EQ(evidence.evidence(), (diskcore::GitCheckoutEvidence{1, std::nullopt, 0}));
}

}  // namespace
}  // namespace zizarer::test
