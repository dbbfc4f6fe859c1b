// SPDX-License-Identifier: MIT
// Failures leave a trail: a value that fails to load is logged as a warning
// of its feature's category with the sentence shown (and the cause's reason),
// and background work that ends with an error leaves a debug line.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>

#include "LogCapture.h"
#include "diskcore/foundation/Error.h"
#include "model/BackgroundJobs.h"
#include "model/Loadable.h"
#include "model/developer/DeveloperModule.h"
#include "model/duplicates/DuplicatesModule.h"
#include "model/findFiles/FindFilesModule.h"

namespace zizarer {
namespace {

using test::LogCapture;

// Provokes failures while a LogCapture listens and checks which lines they leave. One path is
// Loadable::fail(), whose line is there as soon as the call returns. The other goes through
// BackgroundJobs, where a job throws and its end is reported through callbacks that need the event
// loop. The job tests therefore wait and process events in turn until those callbacks have run,
// for at most a minute. In each test the capture is made before the failure.
TEST(FailureLog, ALoadableFailureIsAWarningOfItsCategory) {
    struct Case {
        const char* name;
        LogCategory category;
        std::exception_ptr cause;
        QString category_name;
        QString text;
    };
    const std::vector<Case> cases = {
        {"sentence alone", lcDeveloper, nullptr, QStringLiteral("zizarer.developer"),
         QStringLiteral("Could not read the npx cache.")},
        {"with the engine's reason", lcDuplicates,
         std::make_exception_ptr(diskcore::EngineError("Hasher", 5, "Input/output error")),
         QStringLiteral("zizarer.duplicates"), QStringLiteral("Could not read the npx cache.: Input/output error")},
        {"with a library's reason", lcFindFiles, std::make_exception_ptr(std::runtime_error("bad reply")),
         QStringLiteral("zizarer.findFiles"), QStringLiteral("Could not read the npx cache.: bad reply")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each case, so the single line expected below is this case's own.
        LogCapture log;
        Loadable<int> value;
        value.begin();
        // With a cause, the logged text is the sentence, a colon and the reason, so the sentence
        // keeps its full stop: "cache.: bad reply". An EngineError adds only its reason, not
        // "Hasher" or 5, and a null cause adds nothing.
        value.fail(c.category, "Could not read the npx cache.", c.cause);
        EXPECT_FALSE(value.loading);
        EXPECT_EQ(value.error, "Could not read the npx cache.") << "the owner's sentence carries no cause";
        const auto lines = log.lines();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0].type, QtWarningMsg);
        EXPECT_EQ(lines[0].category, c.category_name);
        EXPECT_EQ(lines[0].text, c.text);
    }
}

// Runs one failing job and processes events until it has ended.
void runFailingJob(BackgroundJobs& jobs, bool wanted, bool& published) {
    bool ended = false;
    jobs.run([](const diskcore::CancellationToken&) -> int {
                 throw diskcore::EngineError("Reader", 13, "Permission denied");
             },
             [&](JobOutcome<int>&) { published = true; },
             [&] {
                 // This callback runs when the job has ended and answers whether its outcome is
                 // still wanted; on false the publishing callback is not called. `ended` is
                 // therefore set here, or the loop below would wait out its minute for a stale
                 // job.
                 ended = true;
                 return wanted;
             });
    QElapsedTimer clock;
    clock.start();
    while (!ended && clock.elapsed() < 60000) {
        // Waiting for the jobs is not enough, as the callbacks are delivered by the event loop;
        // hence both steps, repeated until `ended` is set.
        jobs.waitForIdle();
        QCoreApplication::processEvents();
    }
    // A failed ASSERT returns from this helper only, and the calling test goes on to its own
    // checks.
    ASSERT_TRUE(ended);
}

TEST(FailureLog, AFailedJobLeavesADebugLineWhetherOrNotItIsStillWanted) {
    struct Case {
        bool wanted;
        QString text;
    };
    for (const auto& c : {Case{true, QStringLiteral("A background job failed: Permission denied")},
                          Case{false, QStringLiteral("A background job failed after it was no longer wanted: "
                                                     "Permission denied")}}) {
        SCOPED_TRACE(c.wanted ? "wanted" : "stale");
        // The rule switches the category's debug lines on, so the test does not depend on the
        // logging setup around it.
        LogCapture log(QStringLiteral("zizarer.jobs.debug=true"));
        QObject context;
        BackgroundJobs jobs(&context, 1);
        bool published = false;
        runFailingJob(jobs, c.wanted, published);
        EXPECT_EQ(published, c.wanted);
        const auto texts = log.texts(QStringLiteral("zizarer.jobs"), QtDebugMsg);
        ASSERT_EQ(texts.size(), 1u);
        EXPECT_EQ(texts[0], c.text);
    }
}

TEST(FailureLog, ASucceededOrCancelledJobLogsNothing) {
    // Debug lines are switched on here too; without them an empty log would prove nothing.
    LogCapture log(QStringLiteral("zizarer.jobs.debug=true"));
    QObject context;
    BackgroundJobs jobs(&context, 1);
    int published = 0;
    jobs.run([](const diskcore::CancellationToken&) { return 1; }, [&](JobOutcome<int>&) { ++published; });
    // A cancelled job still publishes an outcome, so the loop below can count to 2.
    jobs.run([](const diskcore::CancellationToken&) -> int { throw diskcore::CancelledError(); },
             [&](JobOutcome<int>&) { ++published; });
    QElapsedTimer clock;
    clock.start();
    while (published < 2 && clock.elapsed() < 60000) {
        jobs.waitForIdle();
        QCoreApplication::processEvents();
    }
    // Both jobs must have ended before the empty log means anything.
    ASSERT_EQ(published, 2);
    EXPECT_TRUE(log.texts(QStringLiteral("zizarer.jobs"), QtDebugMsg).empty());
}

}  // namespace
}  // namespace zizarer
