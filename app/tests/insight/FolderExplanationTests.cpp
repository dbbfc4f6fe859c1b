// SPDX-License-Identifier: MIT
// The folder explanation: the agent it asks, its prompt, its failures and its dismissal.
#include <sys/stat.h>
#include <unistd.h>

#include "ModelTestSupport.h"
#include "support/SecondAccount.h"

namespace zizarer::test {
namespace {

// Drives the folder explanation through its model with fake agents, from finding a program on PATH
// to the answer, failure or progress line that comes out. A test that needs its own environment
// drops the model, changes services and the engine's start function, and only then calls SetUp, so
// that the new model works with the changed services. An agent's wait() blocks, returns or throws,
// and its outcome reaches the explanation later, which is why the tests poll for a result instead
// of reading it at once.
class FolderExplanation : public OneFolderTest {};

// A fake agent process: records cancellation; wait() returns when released.
struct FakeExplainTask : FolderExplainTask {
    // The test sets these flags while wait() may be polling them on another thread, so both have
    // to be atomic.
    std::atomic<bool> cancelled{false};
    std::atomic<bool> finish{false};
    void cancel() override { cancelled = true; }
    FolderExplanationResult wait() override {
        while (!cancelled && !finish) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Cancellation wins over finish: a task that was both released and cancelled throws and
        // gives no answer.
        if (cancelled) {
            throw FolderExplanationError(FolderExplanationError::Kind::cancelled, "cancelled");
        }
        return {"A build cache.", 1.5};
    }
};

TEST_F(FolderExplanation, FolderExplanationChoosesClaudeAndDropsDismissedAnswers) {
    // Keeps the tasks in start order, so that a task can still be looked at after the model has
    // moved on to the next one.
    std::vector<std::shared_ptr<FakeExplainTask>> started;
    m_model.reset();
    services.environment = {{"PATH", "/opt/bin"}};
    // Both agents count as installed, so getting Claude below shows a preference and not the lack
    // of a choice.
    services.isExecutableFile = [](const std::string& path) {
        return path == "/opt/bin/claude" || path == "/opt/bin/codex";
    };
    services.programTrust = [](const std::string&) { return std::optional<std::string>(); };  // made-up paths
    std::vector<std::string> launched;
    auto& explanation = services.engines.edit(FolderExplanationEngine{});
    // Takes the place of launching a process. The expectations also pin the limits that the model
    // hands over with each start.
    explanation.start = [&](FolderAgent agent, const std::string& executable, const std::string&,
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
    // Exactly one entry: the earlier request for a file launched nothing.
    EXPECT_EQ(launched, (std::vector<std::string>{"/opt/bin/claude"}));
    // The agent has not answered yet, but the open explanation already gives the scan schedule a
    // reason to wait.
    EXPECT_EQ(m.scanScheduleBlockReason(), "A folder explanation is open.");

    // A second explanation stops the first agent.
    m.feature<FolderExplanationModel>().explainFolder(folder);
    // Has to be an ASSERT, because the next lines index into the list.
    ASSERT_EQ(started.size(), 2u);
    EXPECT_TRUE(started[0]->cancelled);
    // Only the second task is released. The first can end only by throwing, so the answer awaited
    // here has to come from the second.
    started[1]->finish = true;
    // The explanation is optional, so it is tested for presence before its result is read.
    ASSERT_TRUE(waitUntil([&] { return m.feature<FolderExplanationModel>().explanation() && m.feature<FolderExplanationModel>().explanation()->result; }));
    ASSERT_TRUE(std::holds_alternative<FolderExplanationResult>(*m.feature<FolderExplanationModel>().explanation()->result));

    // Starts a third task, started[2], which is never released; the dismissal is what ends its
    // wait().
    m.feature<FolderExplanationModel>().explainFolder(folder);
    m.feature<FolderExplanationModel>().dismissFolderExplanation();
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation());
    EXPECT_TRUE(started[2]->cancelled);
    // Gives the cancelled task's outcome a chance to arrive. Without this the check below could
    // pass just because nothing had been delivered yet.
    settle();
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation()) << "the dismissed agent's outcome does not come back";
}

// With no agent found, explainFolder opens no explanation; it copies the prompt and says so in the
// progress line. Comparing the clipboard with folderPrompt holds both ways of getting the prompt
// to the same text, and a file gets no prompt.
TEST_F(FolderExplanation, FolderExplanationWithoutAgentsCopiesThePrompt) {
    auto& m = model();
    m.feature<FolderExplanationModel>().explainFolder(folder);
    EXPECT_FALSE(m.feature<FolderExplanationModel>().explanation());
    EXPECT_EQ(m.progress(), "No local Claude or Codex install found · Prompt copied to paste into your AI assistant");
    EXPECT_NE(platform.clipboard.find("/root/folder"), std::string::npos);
    EXPECT_EQ(m.feature<FolderExplanationModel>().folderPrompt(folder), platform.clipboard);
    EXPECT_FALSE(m.feature<FolderExplanationModel>().folderPrompt(file));
}

// Explaining a folder starts the agent at once: a claude in a folder another
// account owns is never started, and the line says which copy was passed
// over and why.
TEST_F(FolderExplanation, AnAgentInAnotherAccountsFolderIsNeverStarted) {
    diskcore::test::SecondAccount other;
    // The test has to give a folder to a different account, so where that is not possible it is
    // skipped and does not fail.
    if (!other.ready()) {
        GTEST_SKIP() << other.whyNot();
    }
    const std::string theirs = temp.make("theirs/bin");
    const std::string claude = temp.write("theirs/bin/claude", "#!/bin/sh\nexit 0\n");
    ::chmod(claude.c_str(), 0755);
    // Only the folder "theirs" changes owner; "bin" and the program in it do not. The refusal
    // therefore has to come from checking the folders on the way, and the message expected below
    // names "theirs".
    ASSERT_EQ(::chown((temp.path() + "/theirs").c_str(), other.uid(), other.gid()), 0);
    m_model.reset();
    services.environment = {{"PATH", theirs}};
    services.isExecutableFile = [claude](const std::string& path) { return path == claude; };
    // The real check is used here, where the other tests put in a function that returns an empty
    // optional, meaning no objection.
    services.programTrust = diskcore::TrustedPrograms::distrust;
    std::vector<std::string> launched;
    auto& explanation = services.engines.edit(FolderExplanationEngine{});
    // Records a launch if one happens, so the empty list below proves that the program was not
    // started.
    explanation.start = [&](FolderAgent, const std::string& executable, auto&&...) -> std::shared_ptr<FolderExplainTask> {
        launched.push_back(executable);
        return std::make_shared<FakeExplainTask>();
    };
    SetUp();
    model().feature<FolderExplanationModel>().explainFolder(folder);
    EXPECT_EQ(launched, std::vector<std::string>{});
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation());
    // The same fallback as with no agent installed, followed by the path that was passed over and
    // the reason.
    EXPECT_EQ(model().progress(), "No local Claude or Codex install found · Prompt copied to paste into your AI "
                                  "assistant · Skipped " + claude + ": the folder " + temp.path() +
                                      "/theirs on the way belongs to another account.");
}

// An agent that fails: the sheet reads its sentence, with the case kept.
struct FailingExplainTask : FolderExplainTask {
    // wait() throws this error, so the model meets the failure during the run and not at the
    // start.
    FolderExplanationError error;
    explicit FailingExplainTask(FolderExplanationError failure) : error(std::move(failure)) {}
    void cancel() override {}
    FolderExplanationResult wait() override { throw error; }
};

// Each row goes through a model of its own: the error thrown by wait() has to end up as a
// FolderExplanationFailure with the expected sentence and the same kind. In the first row, code 2
// and the agent's error text are both worked into the sentence.
TEST_F(FolderExplanation, FolderExplanationFailuresKeepTheirSentenceAndCase) {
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
        // Claude is not found here, so the choice falls to Codex, which the label check at the end
        // of the loop confirms.
        services.isExecutableFile = [](const std::string& path) { return path == "/opt/bin/codex"; };
    services.programTrust = [](const std::string&) { return std::optional<std::string>(); };  // made-up paths
        services.programTrust = [](const std::string&) { return std::optional<std::string>(); };  // made-up paths
        auto& explanation = services.engines.edit(FolderExplanationEngine{});
        // The function keeps its own copy of this row's error and makes the task from it.
        explanation.start = [failure = error](auto&&...) -> std::shared_ptr<FolderExplainTask> {
            return std::make_shared<FailingExplainTask>(failure);
        };
        SetUp();
        model().feature<FolderExplanationModel>().explainFolder(folder);
        ASSERT_TRUE(waitUntil([&] { return model().feature<FolderExplanationModel>().explanation() && model().feature<FolderExplanationModel>().explanation()->result; }));
        // The result is an optional holding a variant. get_if gives null when the variant holds an
        // answer, and the ASSERT below stops the test before that null is used.
        const auto* failure = std::get_if<FolderExplanationFailure>(&*model().feature<FolderExplanationModel>().explanation()->result);
        ASSERT_NE(failure, nullptr);
        EXPECT_EQ(failure->message, sentence);
        EXPECT_EQ(failure->kind, error.kind());
        EXPECT_EQ(model().feature<FolderExplanationModel>().explanation()->agentLabel, "Codex");
    }
}

// An error thrown by start comes up inside explainFolder itself, so there is nothing to wait for.
// Unlike a failure during the run, it leaves no explanation open and is told in the progress line.
TEST_F(FolderExplanation, FolderExplanationThatCannotStart) {
    m_model.reset();
    services.environment = {{"PATH", "/opt/bin"}};
    services.isExecutableFile = [](const std::string& path) { return path == "/opt/bin/codex"; };
    services.programTrust = [](const std::string&) { return std::optional<std::string>(); };  // made-up paths
    auto& explanation = services.engines.edit(FolderExplanationEngine{});
    explanation.start = [](auto&&...) -> std::shared_ptr<FolderExplainTask> {
        throw FolderExplanationError(FolderExplanationError::Kind::launchFailed, "Exec format error");
    };
    SetUp();
    model().feature<FolderExplanationModel>().explainFolder(folder);
    EXPECT_EQ(model().progress(), "Could not start Codex · Exec format error");
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation());
}

}  // namespace
}  // namespace zizarer::test
