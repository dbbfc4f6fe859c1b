// SPDX-License-Identifier: MIT
// The duplicate search, folder explanation and dependency discovery drivers.
#include "ModelTestSupport.h"

#include <cstdio>

#include "diskcore/scan/DiskScanner.h"

namespace zizarer::test {
namespace {

// Drives the duplicate search, the folder explanation and the dependency discovery through the
// model, with functions the tests put in services standing in for the outside work. A test that
// swaps a service drops the model first, sets the function and then scans again, so the model
// under test is made after the swap. Searches and agents run off the test's thread, so the tests
// wait for loading to clear or for a result, and settle before they check that nothing came late.
// The fakes hold, fail or finish on demand.
class Drivers : public ModelTest {
protected:
    // Builds /root with one folder holding f.txt of size 10 and loads it as the scan. Google Test
    // calls this before the test body, and tests that swap a service call it again after dropping
    // the model, so it must stay repeatable.
    void SetUp() override {
        TreeBuilder tree("/root");
        folder = tree.folder(0, "folder");
        file = tree.file(folder, "f.txt", 10);
        scanTo(tree.build());
    }
    int64_t folder = 0, file = 0;
};

// A duplicate finder the test controls: it records its options, sends log
// lines, and waits until released.
struct FakeFinder {
    std::mutex mutex;
    std::optional<DuplicateSearchOptions> options;
    // How many log lines a search sends. This and error have no lock, so a test sets them before
    // it starts the search that reads them.
    int lines = 0;
    std::atomic<bool> hold{false};
    std::optional<std::string> error;
    // The returned function keeps a pointer to this object, so the FakeFinder must outlive the
    // last search that calls it.
    ExplorerServices::DuplicateFunction function() {
        return [this](const diskcore::ScanResult&, const DuplicateSearchOptions& given, const DuplicateLog& log,
                      const diskcore::CancellationToken& cancel) {
            {
                std::lock_guard lock(mutex);
                options = given;
            }
            for (int i = 0; i < lines; ++i) {
                if (log) {
                    log("line " + std::to_string(i));
                }
            }
            // A cancelled search also leaves this loop, and then still returns its group or
            // throws. The late outcome is handed back all the same, and the model has to drop it
            // by itself.
            while (hold && !cancel.isCancelled()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (error) {
                throw diskcore::EngineError("DiskAnalysis", 1, *error);
            }
            return std::vector<DuplicateGroup>{DuplicateGroup{"10:1,2", {1, 2}, 10}};
        };
    }
};

TEST_F(Drivers, DuplicateSettingsAreClampedAndTypeChecked) {
    FakeFinder finder;
    // Dropped before the service is replaced, so that the model used below is made with the fake
    // finder in place.
    m_model.reset();
    services.findDuplicates = finder.function();
    SetUp();
    struct Case {
        nlohmann::json coverage;
        nlohmann::json concurrency;
        int64_t expectedCoverage;
        int64_t expectedConcurrency;
    };
    // Coverage is held to 1 through 100: 0 and -5 become 1, 250 becomes 100. Concurrency is held
    // to 1 through 8: 12 becomes 8, 0 becomes 1, 3 stays. The strings "50" and "2" are not parsed
    // as numbers but replaced by the defaults 100 and 4.
    for (const Case& c : {Case{0, 12, 1, 8}, Case{-5, 0, 1, 1}, Case{250, 3, 100, 3}, Case{"50", "2", 100, 4}}) {
        // The rows share one model, so the new values take effect only if each search reads the
        // settings when it starts.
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

TEST_F(Drivers, TheEngineFinderSearchesTheLoadedScan) {
    temp.write("tree/a/copy.bin", std::string(5000, 'd'));
    temp.write("tree/b/copy.bin", std::string(5000, 'd'));
    // Equal in size to the two copies but different in content, so a single group in the result
    // shows that size alone does not make a duplicate.
    temp.write("tree/b/other.bin", std::string(5000, 'e'));
    diskcore::ScanOptions options;
    options.root = temp.path() + "/tree";
    auto& m = model();
    m.setScan(std::make_shared<const diskcore::ScanResult>(diskcore::DiskScanner::scan(options, diskcore::CancellationToken())), ExplorerModelSeam{});
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<DuplicateReviewModel>().groups().loading; }));
    EXPECT_EQ(m.feature<DuplicateReviewModel>().groups().error, std::nullopt);
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().searched());
    ASSERT_EQ(m.feature<DuplicateReviewModel>().groups().value.size(), 1u);
    const auto& scan = *m.scan();
    EXPECT_EQ(scan.path(m.feature<DuplicateReviewModel>().groups().value[0].nodeIDs()[0]), options.root + "/a/copy.bin");

    // A member deleted since the scan: the search ends with its sentence.
    std::remove((options.root + "/b/copy.bin").c_str());
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<DuplicateReviewModel>().groups().loading; }));
    ASSERT_TRUE(m.feature<DuplicateReviewModel>().groups().error.has_value());
    // rfind with position 0 matches at the start alone, so this is a prefix test. The reason after
    // the colon is left open.
    EXPECT_EQ(m.feature<DuplicateReviewModel>().groups().error->rfind("Could not inspect " + options.root + "/b/copy.bin: ", 0), 0u);
    EXPECT_FALSE(m.feature<DuplicateReviewModel>().searched());
}

TEST_F(Drivers, DuplicateLogIsKeptOnlyWhenVerbose) {
    FakeFinder finder;
    finder.lines = 150;
    m_model.reset();
    services.findDuplicates = finder.function();
    SetUp();
    model().feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return model().feature<DuplicateReviewModel>().searched(); }));
    // Gives log lines still on their way time to arrive, so that an empty log means they were not
    // kept.
    settle();
    EXPECT_TRUE(model().feature<DuplicateReviewModel>().log().empty());
    defaults->set("duplicateVerboseLog", true);
    model().feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return model().feature<DuplicateReviewModel>().searched(); }));
    settle();
    ASSERT_EQ(model().feature<DuplicateReviewModel>().log().size(), 100u);
    EXPECT_EQ(model().feature<DuplicateReviewModel>().log().front(), "line 50");
    EXPECT_EQ(model().feature<DuplicateReviewModel>().log().back(), "line 149");
}

TEST_F(Drivers, DuplicateSearchGenerations) {
    FakeFinder finder;
    finder.hold = true;
    m_model.reset();
    services.findDuplicates = finder.function();
    SetUp();
    auto& m = model();
    m.feature<DuplicateReviewModel>().findDuplicates();
    auto version = m.feature<DuplicateReviewModel>().version();
    m.feature<DuplicateReviewModel>().findDuplicates();
    EXPECT_EQ(m.feature<DuplicateReviewModel>().version(), version) << "a running search refuses a second";
    // Replacing the scan while a search runs: its late result is dropped.
    TreeBuilder tree("/other");
    tree.file(0, "x", 1);
    finder.hold = false;
    m.setScan(tree.build(), ExplorerModelSeam{});
    settle();
    // The fake returns a group even after a cancel, so an empty value shows that the model threw
    // the old result away.
    EXPECT_TRUE(m.feature<DuplicateReviewModel>().groups().value.empty());
    EXPECT_FALSE(m.feature<DuplicateReviewModel>().groups().loading);

    finder.error = "Duplicate search needs a readable file.";
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<DuplicateReviewModel>().groups().loading; }));
    EXPECT_EQ(m.feature<DuplicateReviewModel>().groups().error, "Duplicate search needs a readable file.");
    EXPECT_FALSE(m.feature<DuplicateReviewModel>().searched());

    // The page's cancel action, then a fresh search.
    finder.error.reset();
    finder.hold = true;
    m.feature<DuplicateReviewModel>().findDuplicates();
    m.feature<DuplicateReviewModel>().invalidateDuplicateReview();
    finder.hold = false;
    // Asked for without waiting for the cancelled finder to return. The model refuses a second
    // search while one runs, so invalidateDuplicateReview must already have marked the old one as
    // ended.
    m.feature<DuplicateReviewModel>().findDuplicates();
    ASSERT_TRUE(waitUntil([&] { return m.feature<DuplicateReviewModel>().searched(); }));
}

// A fake agent process: records cancellation; wait() returns when released.
struct FakeExplainTask : FolderExplainTask {
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finish{false};
    void cancel() override { cancelled = true; }
    FolderExplanationResult wait() override {
        while (!cancelled && !finish) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Cancel is looked at first, so a task that was both cancelled and finished reports the
        // cancel.
        if (cancelled) {
            throw FolderExplanationError(FolderExplanationError::Kind::cancelled, "cancelled");
        }
        return {"A build cache.", 1.5};
    }
};

TEST_F(Drivers, FolderExplanationChoosesClaudeAndDropsDismissedAnswers) {
    std::vector<std::shared_ptr<FakeExplainTask>> started;
    m_model.reset();
    services.environment = {{"PATH", "/opt/bin"}};
    // Both agents can be found in the one PATH folder, so launching claude shows that it is
    // preferred to codex.
    services.isExecutableFile = [](const std::string& path) {
        return path == "/opt/bin/claude" || path == "/opt/bin/codex";
    };
    std::vector<std::string> launched;
    services.startExplanation = [&](FolderAgent agent, const std::string& executable, const std::string&,
                                    double timeout, size_t cap) -> std::shared_ptr<FolderExplainTask> {
        EXPECT_EQ(agent, FolderAgent::claude);
        EXPECT_EQ(timeout, 120);
        EXPECT_EQ(cap, 262144u);
        launched.push_back(executable);
        started.push_back(std::make_shared<FakeExplainTask>());
        return started.back();
    };
    SetUp();
    auto& m = model();
    m.feature<FolderExplanationModel>().explainFolder(file);
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation()) << "a file is not explained";
    m.feature<FolderExplanationModel>().explainFolder(folder);
    ASSERT_TRUE(m.feature<FolderExplanationModel>().explanation());
    EXPECT_EQ(m.feature<FolderExplanationModel>().explanation()->agentLabel, "Claude");
    EXPECT_EQ(launched, (std::vector<std::string>{"/opt/bin/claude"}));
    // An explanation counts as open from the start, even before the agent has answered, and holds
    // back scheduled scans.
    EXPECT_EQ(m.scanScheduleBlockReason(), "A folder explanation is open.");

    // A second explanation stops the first agent.
    m.feature<FolderExplanationModel>().explainFolder(folder);
    ASSERT_EQ(started.size(), 2u);
    // Checked without a wait, so explainFolder has to cancel the old agent before it returns.
    EXPECT_TRUE(started[0]->cancelled);
    started[1]->finish = true;
    // The explanation exists before its result does, so both are tested before the result is used.
    ASSERT_TRUE(waitUntil([&] { return m.feature<FolderExplanationModel>().explanation() && m.feature<FolderExplanationModel>().explanation()->result; }));
    // The stopped first agent throws a cancelled error. Finding an answer here and not a failure
    // shows that the error did not land in the second explanation.
    ASSERT_TRUE(std::holds_alternative<FolderExplanationResult>(*m.feature<FolderExplanationModel>().explanation()->result));

    m.feature<FolderExplanationModel>().explainFolder(folder);
    m.feature<FolderExplanationModel>().dismissFolderExplanation();
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation());
    EXPECT_TRUE(started[2]->cancelled);
    settle();
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation()) << "the dismissed agent's outcome does not come back";
}

TEST_F(Drivers, FolderExplanationWithoutAgentsCopiesThePrompt) {
    auto& m = model();
    m.feature<FolderExplanationModel>().explainFolder(folder);
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation());
    EXPECT_EQ(m.progress(), "No local Claude or Codex install found · Prompt copied to paste into your AI assistant");
    EXPECT_NE(platform.clipboard.find("/root/folder"), std::string::npos);
    EXPECT_EQ(m.feature<FolderExplanationModel>().folderPrompt(folder), platform.clipboard);
    EXPECT_FALSE(m.feature<FolderExplanationModel>().folderPrompt(file));
}

// An agent that fails: the sheet reads its sentence, with the case kept.
struct FailingExplainTask : FolderExplainTask {
    FolderExplanationError error;
    explicit FailingExplainTask(FolderExplanationError failure) : error(std::move(failure)) {}
    void cancel() override {}
    // Thrown from wait(), so the agent counts as started and the failure arrives later as a
    // result, unlike a launch that throws.
    FolderExplanationResult wait() override { throw error; }
};

TEST_F(Drivers, FolderExplanationFailuresKeepTheirSentenceAndCase) {
    using Kind = FolderExplanationError::Kind;
    const std::vector<std::pair<FolderExplanationError, std::string>> rows = {
        {FolderExplanationError(Kind::nonZeroExit, 2, "error: unknown option '--tools'"),
         "The agent exited with code 2: error: unknown option '--tools'"},
        {FolderExplanationError(Kind::timedOut), "The agent took too long to answer and was stopped."},
        {FolderExplanationError(Kind::emptyOutput), "The agent finished without an explanation."},
    };
    for (const auto& [error, sentence] : rows) {
        m_model.reset();
        services.environment = {{"PATH", "/opt/bin"}};
        services.isExecutableFile = [](const std::string& path) { return path == "/opt/bin/codex"; };
        // The init-capture copies the row's error into the lambda. A structured binding cannot be
        // captured by name before C++20, and the copy stays valid in services after the loop has
        // moved on.
        services.startExplanation = [failure = error](auto&&...) -> std::shared_ptr<FolderExplainTask> {
            return std::make_shared<FailingExplainTask>(failure);
        };
        SetUp();
        model().feature<FolderExplanationModel>().explainFolder(folder);
        ASSERT_TRUE(waitUntil([&] { return model().feature<FolderExplanationModel>().explanation() && model().feature<FolderExplanationModel>().explanation()->result; }));
        // get_if gives null when the result holds an answer instead, so the assertion must come
        // before failure is read.
        const auto* failure = std::get_if<FolderExplanationFailure>(&*model().feature<FolderExplanationModel>().explanation()->result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->message, sentence);
        EXPECT_EQ(failure->kind, error.kind());
        EXPECT_EQ(model().feature<FolderExplanationModel>().explanation()->agentLabel, "Codex");
    }
}

TEST_F(Drivers, FolderExplanationThatCannotStart) {
    m_model.reset();
    services.environment = {{"PATH", "/opt/bin"}};
    services.isExecutableFile = [](const std::string& path) { return path == "/opt/bin/codex"; };
    // The return type is written out because a body that just throws would be deduced as void.
    services.startExplanation = [](auto&&...) -> std::shared_ptr<FolderExplainTask> {
        throw FolderExplanationError(FolderExplanationError::Kind::launchFailed, "Exec format error");
    };
    SetUp();
    model().feature<FolderExplanationModel>().explainFolder(folder);
    // The launch throws inside explainFolder itself, so the sentence is there without a wait and
    // no explanation is opened.
    EXPECT_EQ(model().progress(), "Could not start Codex · Exec format error");
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation());
}

TEST_F(Drivers, CleanupCategory) {
    auto& m = model();
    EXPECT_FALSE(m.developerReport().category(folder));
    auto report = std::make_shared<DeveloperReport>();
    report->findings.push_back(DeveloperFinding{folder, DeveloperCategory::buildOutputs, 10, std::nullopt});
    editDeveloperReport(m, [&](auto& c) { c.report = report; });
    EXPECT_EQ(m.developerReport().category(folder), DeveloperCategory::buildOutputs);
    editDeveloperReport(m, [&](auto& c) {
        // Same folder, different category: the entry in findingsByID wins over the one still in
        // the report.
        c.findingsByID = {{folder, DeveloperFinding{folder, DeveloperCategory::temporary, 1, std::nullopt}}};
    });
    EXPECT_EQ(m.developerReport().category(folder), DeveloperCategory::temporary);
}

// Dependency discovery: partial results in order, dropped when stale.
TEST_F(Drivers, DependencyDiscoveryPartialsAndFailure) {
    m_model.reset();
    std::atomic<bool> fail{true};
    services.discoverDependencies = [&fail](const std::string&, const std::vector<std::string>&,
                                            const std::vector<std::string>&, int64_t limit, double time,
                                            const std::function<void(const ProjectDependencyDiscovery&)>& progress,
                                            const diskcore::CancellationToken&) {
        EXPECT_EQ(limit, 150000);
        EXPECT_EQ(time, 45);
        ProjectDependencyDiscovery partial;
        // Counts of 0, 20 and 10 are sent in this order. The model keeps 20, since a partial that
        // has visited fewer folders than the one shown must not replace it.
        partial.directoriesVisited = 0;
        progress(partial);
        partial.directoriesVisited = 20;
        progress(partial);
        partial.directoriesVisited = 10;
        progress(partial);
        // Thrown after the partials, so the test can see that a failure leaves the 20 in place.
        if (fail) {
            throw diskcore::EngineError("POSIX", 5, "Input/output error");
        }
        partial.directoriesVisited = 30;
        partial.complete = false;
        return partial;
    };
    std::string caches = services.home + "/Library/Caches";
    TreeBuilder tree(caches);
    tree.file(0, "f", 1);
    scanTo(tree.build());
    auto& m = model();
    ASSERT_TRUE(waitUntil([&] { return !m.feature<ProjectDependenciesModel>().discovery().loading; }));
    settle();
    ASSERT_TRUE(m.feature<ProjectDependenciesModel>().discovery().value);
    EXPECT_EQ(m.feature<ProjectDependenciesModel>().discovery().value->directoriesVisited, 20) << "the later, smaller partial is ignored";
    EXPECT_FALSE(m.message());

    fail = false;
    scanTo(tree.build());
    ASSERT_TRUE(waitUntil([&] { return !m.feature<ProjectDependenciesModel>().discovery().loading; }));
    EXPECT_EQ(m.feature<ProjectDependenciesModel>().discovery().value->directoriesVisited, 30);
    // A final result marked incomplete is still taken over, with its mark.
    EXPECT_FALSE(m.feature<ProjectDependenciesModel>().discovery().value->complete);
}

}  // namespace
}  // namespace zizarer::test
