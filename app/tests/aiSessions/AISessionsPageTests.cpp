// SPDX-License-Identifier: MIT
// The AI Sessions page over an inventory the test controls: every state of
// the Sessions region with the texts it shows, the summary, controls and
// footer, the list's order and filters, the row actions and the coverage
// sheet.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QUuid>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "UiTestSupport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/StorageLabels.h"
#include "pages/aiSessions/AIProviderIcon.h"
#include "pages/aiSessions/AISessionCoverageSheet.h"
#include "pages/aiSessions/AISessionRowDelegate.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/aiSessions/ConversationArchiveView.h"
#include "pages/common/SteppedPage.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/StorageTheme.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using diskcore::AISessionInventoryCoverage;
using diskcore::AISessionInventoryReport;
using diskcore::AISessionProvider;
using diskcore::AISessionRecord;
using uitest::waitFor;
using Region = AISessionsView::Region;
using ListState = AISessionsView::ListState;

// An inventory the test steers: it answers with `report`, fails, or holds
// until released (or cancelled).
class FakeInventory {
public:
    // The returned function runs once for each inventory the model starts. It keeps a pointer to
    // this object, so the object must outlive those runs.
    AISessionsModel::Discover discover() {
        return [this](const diskcore::CancellationToken& cancel) {
            // Held through the whole run, except while wait_for sleeps and gives it up. That gap
            // is what lets the test call hold(), answer() or runs() during a held run.
            std::unique_lock lock(m_mutex);
            // Counted before the wait, so runs() tells the test that a held run has begun.
            ++m_runs;
            // Cancelling does not notify m_wake, so the wait ends every 5 ms to look at the token
            // again. The loop also covers wakeups without a cause.
            while (m_hold && !cancel.isCancelled()) {
                m_wake.wait_for(lock, std::chrono::milliseconds(5));
            }
            // Looked at before the failure flag and the report, so a cancelled run delivers
            // neither.
            if (cancel.isCancelled()) {
                throw std::runtime_error("cancelled");
            }
            if (m_fail) {
                throw std::runtime_error("the walk failed");
            }
            // The report is read when the run ends, not when it starts. An answer() given during a
            // hold therefore decides what the held run returns.
            return m_report;
        };
    }
    void answer(AISessionInventoryReport report) {
        std::lock_guard lock(m_mutex);
        m_report = std::move(report);
        // A new answer also takes back an earlier fail(), so the next run succeeds.
        m_fail = false;
    }
    void fail() {
        std::lock_guard lock(m_mutex);
        // The stored report stays, but runs throw until answer() or reset() clears the flag.
        m_fail = true;
    }
    void hold(bool hold) {
        std::lock_guard lock(m_mutex);
        m_hold = hold;
        m_wake.notify_all();
    }
    int runs() {
        std::lock_guard lock(m_mutex);
        return m_runs;
    }
    // Puts the inventory back to its first state for the tests that go through several pages with
    // one fixture. They destroy the earlier page first, so no run of it is counted in the new
    // tally or takes the new answer.
    void reset() {
        std::lock_guard lock(m_mutex);
        m_report = {};
        m_fail = false;
        m_hold = false;
        m_runs = 0;
        m_wake.notify_all();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    AISessionInventoryReport m_report;
    bool m_fail = false;
    bool m_hold = false;
    int m_runs = 0;
};

// Notes each path to be revealed, so a test can check the request without a file manager.
class RecordingPlatform : public HeadlessPlatform {
public:
    void reveal(const std::string& path) override { revealed.push_back(path); }
    std::vector<std::string> revealed;
};

// A larger modified value is a newer session. Logical size is set 100 bytes below the allocated
// size so that the two can be told apart on the page: 4096 allocated gives 3996 logical.
AISessionRecord record(std::string path, AISessionProvider provider, double modified,
                       int64_t allocated, std::optional<std::string> project = std::nullopt,
                       bool archived = false, std::optional<std::string> session = std::nullopt) {
    AISessionRecord r;
    r.path = std::move(path);
    r.provider = provider;
    r.isArchived = archived;
    r.project = std::move(project);
    r.sessionID = std::move(session);
    r.modified = diskcore::Date{modified};
    r.allocatedBytes = allocated;
    r.logicalBytes = allocated - 100;
    return r;
}

AISessionInventoryReport reportOf(std::vector<AISessionRecord> sessions,
                                  AISessionInventoryCoverage coverage = {}) {
    AISessionInventoryReport report;
    report.sessions = std::move(sessions);
    report.coverage = std::move(coverage);
    // Set after the coverage is moved in, so these roots replace whatever roots the caller gave.
    report.coverage.roots = {"/h/.claude/projects", "/h/.codex/sessions",
                             "/h/.codex/archived_sessions"};
    return report;
}

// Two Claude and three Codex sessions (one archived by Codex).
AISessionInventoryReport fiveSessions() {
    // The dates fall from 5000 to 1000, so the recent order is the order written here: row 0 is
    // a.jsonl and row 3 is d.jsonl. The Claude files add up to 4 MiB and the Codex files to 12,800
    // bytes. The last three have no session ID, and the last two no project.
    return reportOf({
        record("/h/.claude/projects/-w-site/a.jsonl", AISessionProvider::claude, 5000, 1 << 20,
               "/w/site", false, "a-session"),
        record("/h/.claude/projects/-w-parser/b.jsonl", AISessionProvider::claude, 4000, 3 << 20,
               "/w/parser", false, "b-session"),
        record("/h/.codex/sessions/2024/c.jsonl", AISessionProvider::codex, 3000, 4096,
               "/w/service"),
        record("/h/.codex/sessions/2024/d.jsonl", AISessionProvider::codex, 2000, 8192),
        record("/h/.codex/archived_sessions/e.jsonl", AISessionProvider::codex, 1000, 512,
               std::nullopt, true),
    });
}

class AISessionsPageTest : public ::testing::Test {
public:  // the state table's steps reach the fixture
    // Also called by the state table between its cases, to begin each one with a new model.
    void SetUp() override { model = std::make_unique<ExplorerModel>(ExplorerServices::standard(), platform); }
    void TearDown() override {
        // The order matters here. A held run is let go first so that it can end, the page's runs
        // are awaited, and the page goes before the model it was built on. The model's own workers
        // are awaited last, before it is destroyed.
        inventory.hold(false);
        // There is no page when a test made its own, or right after the state table has set the
        // fixture up again.
        if (view) {
            view->sessions().waitForIdle();
        }
        view.reset();
        model->waitForWorkers();
        model.reset();
    }
    // Shows the page and waits until the first run has ended (unless held).
    void open() {
        // Making the page starts no inventory; showing it does. The answer or failure a test wants
        // has to be set before this call.
        view = std::make_unique<AISessionsView>(*model, inventory.discover());
        view->resize(920, 860);
        view->show();
        settleRun();
    }
    void settleRun() {
        ASSERT_TRUE(waitFor([&] { return !view->sessions().loading(); }));
        // Time for the widgets to take in the result after the model has stopped loading.
        uitest::settle(20);
    }
    void refresh() {
        QTest::mouseClick(view->refreshButton(), Qt::LeftButton);
        // Waits for the end of the run, so a test that wants to look at a refresh under way holds
        // the inventory and clicks the button itself.
        ASSERT_TRUE(waitFor([&] { return !view->sessions().loading(); }));
    }
    // Read back through the page's rows, so the result carries the order and the filters in force
    // and not the order of the report.
    std::vector<std::string> listedPaths() const {
        std::vector<std::string> paths;
        for (int row = 0; row < view->visibleRows(); ++row) {
            paths.push_back(view->rowRecord(row).path);
        }
        return paths;
    }

    // Members are destroyed in reverse order, so the platform and the inventory outlive the model
    // and the page that use them.
    RecordingPlatform platform;
    FakeInventory inventory;
    std::unique_ptr<ExplorerModel> model;
    std::unique_ptr<AISessionsView> view;
};

// Each state of the Sessions region, reached as the owner reaches it, with
// what it shows.
TEST_F(AISessionsPageTest, EveryRegionStateShowsItsTexts) {
    const std::string failure = AISessionsModel::kFailure;
    // One state of the page: how to reach it and what must then be visible. The list state is left
    // empty outside the content region, which skips the checks on the list and its notices.
    struct Case {
        const char* name;
        std::function<void(AISessionsPageTest&)> reach;
        Region region;
        std::optional<ListState> list;
        QString shownTitle;  // of the visible placeholder, if any
        QString notice;      // the refresh-failure notice, "" when hidden
        QString partial;     // the partial-coverage notice, "" when hidden
        bool spinner;
    };
    // Three reasons at once, so the expected notice also fixes the order in which they are joined.
    AISessionInventoryCoverage partial;
    partial.unreadableCount = 3;
    partial.entryLimitReached = true;
    partial.sessionLimitReached = true;
    const std::vector<Case> cases = {
        {"first inventory running",
         [](auto& t) {
             // The hold is set before the page is shown, so the run cannot end early. open() is of
             // no use here because it waits for the end of loading.
             t.inventory.hold(true);
             t.view = std::make_unique<AISessionsView>(*t.model, t.inventory.discover());
             t.view->show();
             // Loading is looked at once the run has really begun, not merely been asked for.
             ASSERT_TRUE(waitFor([&] { return t.inventory.runs() == 1; }));
         },
         Region::loading, std::nullopt, QStringLiteral("Finding local AI history\u2026"), "", "",
         true},
        {"first inventory failed",
         [](auto& t) {
             t.inventory.fail();
             t.open();
         },
         Region::error, std::nullopt, QStringLiteral("Session inventory needs attention"), "", "",
         false},
        {"an inventory",
         [](auto& t) {
             t.inventory.answer(fiveSessions());
             t.open();
         },
         Region::content, ListState::rows, "", "", "", false},
        {"a refresh running over an inventory",
         [](auto& t) {
             t.inventory.answer(fiveSessions());
             t.open();
             // Held after the first run has ended, so the five rows are already listed when the
             // second run stops midway.
             t.inventory.hold(true);
             QTest::mouseClick(t.view->refreshButton(), Qt::LeftButton);
             ASSERT_TRUE(waitFor([&] { return t.inventory.runs() == 2; }));
         },
         Region::content, ListState::rows, "", "", "", true},
        {"a refresh failed over an inventory",
         [](auto& t) {
             t.inventory.answer(fiveSessions());
             t.open();
             // Set after the first inventory is on the page, so it is the refresh that fails and
             // there is a previous list to keep.
             t.inventory.fail();
             t.refresh();
         },
         Region::content, ListState::rows, "",
         QStringLiteral("Refresh failed. Showing the previous inventory. ") + qs(failure), "",
         false},
        {"a partial inventory",
         [partial](auto& t) {
             t.inventory.answer(reportOf(fiveSessions().sessions, partial));
             t.open();
         },
         Region::content, ListState::rows, "", "",
         QStringLiteral("Results may be incomplete \u00B7 3 unreadable entries \u00B7 "
                        "directory-entry limit reached \u00B7 transcript-file limit reached"),
         false},
        {"no transcript at all, even with filters",
         [](auto& t) {
             // With no session in the report, the filters do not turn the state into noMatch:
             // noHistory wins, and its placeholder offers no button to clear them.
             t.inventory.answer(reportOf({}));
             t.open();
             t.view->setFilter(QStringLiteral("site"));
             t.view->setProviderFilter(AISessionProvider::codex);
         },
         Region::content, ListState::noHistory, QStringLiteral("No local AI history files found"),
         "", "", false},
        {"no transcript passes the filters",
         [](auto& t) {
             t.inventory.answer(fiveSessions());
             t.open();
             t.view->setFilter(QStringLiteral("no such project"));
         },
         Region::content, ListState::noMatch, QStringLiteral("No matching history files"), "", "",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.reach(*this);
        // An ASSERT inside a reach function leaves that function alone. Without this line the
        // checks would go on against a page that never got to its state, perhaps a null one.
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(view->region(), c.region);
        EXPECT_EQ(view->spinner()->isVisible(), c.spinner);
        // The button is off for as long as a run is under way, so it is the opposite of the
        // spinner.
        EXPECT_EQ(view->refreshButton()->isEnabled(), !c.spinner);
        switch (c.region) {
            case Region::loading:
                EXPECT_TRUE(view->loadingPlaceholder()->isVisible());
                EXPECT_EQ(view->loadingPlaceholder()->title(), c.shownTitle);
                EXPECT_EQ(view->loadingPlaceholder()->description(),
                          QStringLiteral("Checking the standard Claude and Codex folders directly."));
                break;
            case Region::error:
                EXPECT_TRUE(view->errorPlaceholder()->isVisible());
                EXPECT_EQ(view->errorPlaceholder()->title(), c.shownTitle);
                // The placeholder shows the model's own sentence, not the text of the exception
                // that the inventory threw.
                EXPECT_EQ(view->errorPlaceholder()->description(), qs(failure));
                EXPECT_TRUE(view->tryAgainButton()->isVisible());
                EXPECT_TRUE(view->tryAgainButton()->isProminent());
                EXPECT_EQ(view->tryAgainButton()->accessibleName(), QStringLiteral("Try Again"));
                break;
            default:
                break;
        }
        if (c.list) {
            EXPECT_EQ(view->listState(), *c.list);
            EXPECT_EQ(view->refreshFailureNotice()->isVisible(), !c.notice.isEmpty());
            if (!c.notice.isEmpty()) {
                EXPECT_EQ(view->refreshFailureText(), c.notice);
            }
            EXPECT_EQ(view->partialNotice()->isVisible(), !c.partial.isEmpty());
            if (!c.partial.isEmpty()) {
                EXPECT_EQ(view->partialText(), c.partial);
                // The tooltip repeats the reasons without the leading "Results may be incomplete",
                // which is why the expected text is cut after that prefix.
                EXPECT_EQ(view->partialNotice()->toolTip(),
                          c.partial.mid(QStringLiteral("Results may be incomplete \u00B7 ").size()));
            }
            if (*c.list == ListState::noHistory) {
                EXPECT_TRUE(view->noHistoryPlaceholder()->isVisible());
                EXPECT_EQ(view->noHistoryPlaceholder()->title(), c.shownTitle);
                EXPECT_FALSE(view->placeholderClearButton()->isVisible());
            }
            if (*c.list == ListState::noMatch) {
                EXPECT_TRUE(view->noMatchPlaceholder()->isVisible());
                EXPECT_EQ(view->noMatchPlaceholder()->title(), c.shownTitle);
                EXPECT_EQ(view->noMatchPlaceholder()->description(),
                          QStringLiteral("Try another project, provider, session ID or filename."));
                EXPECT_TRUE(view->placeholderClearButton()->isVisible());
            }
            if (*c.list == ListState::rows) {
                // The cases in this state all answer with the five sessions and set no filter. In
                // the running and failed refreshes, five rows mean that the previous list was not
                // emptied.
                EXPECT_EQ(view->visibleRows(), 5) << "the earlier list stays";
            }
        }
        // The fixture is taken down and set up by hand, so each case gets a new model and page.
        // The inventory is a plain member that survives this, hence its own reset between the two
        // calls. After the last case the framework calls TearDown() again, with no page left.
        TearDown();
        inventory.reset();
        SetUp();
    }
}

TEST_F(AISessionsPageTest, TryAgainRenewsTheInventoryAndTheLoadingPlaceholderReturns) {
    inventory.fail();
    open();
    ASSERT_EQ(view->region(), Region::error);
    // Trying again goes through the workspace's refresh identifier, so a changed identifier shows
    // that the button took that way.
    const QUuid before = model->feature<AISessionsWorkspaceModel>().refreshID();
    // The hold comes first, so the second run stays under way long enough to look at the page. The
    // answer then clears the failure for that same run.
    inventory.hold(true);
    inventory.answer(fiveSessions());
    QTest::mouseClick(view->tryAgainButton(), Qt::LeftButton);
    EXPECT_NE(model->feature<AISessionsWorkspaceModel>().refreshID(), before);
    ASSERT_TRUE(waitFor([&] { return inventory.runs() == 2; }));
    // There is no earlier report to keep on the page, so the error gives way to the loading
    // placeholder, unlike a refresh over an inventory.
    EXPECT_EQ(view->region(), Region::loading);
    inventory.hold(false);
    settleRun();
    EXPECT_EQ(view->region(), Region::content);
    EXPECT_EQ(view->visibleRows(), 5);
}

TEST_F(AISessionsPageTest, TheInventoryRunsOnAppearanceAndRefreshButNotOnASectionSwitch) {
    inventory.answer(fiveSessions());
    open();
    EXPECT_EQ(inventory.runs(), 1);
    QTest::mouseClick(view->sectionButton(AISessionsSection::archive), Qt::LeftButton);
    EXPECT_EQ(model->feature<AISessionsWorkspaceModel>().section(), AISessionsSection::archive);
    EXPECT_TRUE(view->sectionButton(AISessionsSection::archive)->isProminent());
    QTest::mouseClick(view->sectionButton(AISessionsSection::sessions), Qt::LeftButton);
    // Gives an unwanted run time to start; without the wait the count could be read too early and
    // still be 1.
    uitest::settle(50);
    EXPECT_EQ(inventory.runs(), 1);
    refresh();
    EXPECT_EQ(inventory.runs(), 2);
}

TEST_F(AISessionsPageTest, SummaryCountsProvidersAndTheCodexArchive) {
    inventory.answer(fiveSessions());
    open();
    using diskcore::DiskFormat::bytes;
    const int64_t claude = (1 << 20) + (3 << 20);
    // The archived file of 512 bytes is part of the Codex figure. The fourth card counts a share
    // of the third, so the first card is the sum of the second and third alone.
    const int64_t codex = 4096 + 8192 + 512;
    EXPECT_EQ(view->metricValue(0), qs(bytes(claude + codex)));
    EXPECT_EQ(view->metricCaption(0), QStringLiteral("across 5 transcript files"));
    EXPECT_EQ(view->metricValue(1), qs(bytes(claude)));
    EXPECT_EQ(view->metricCaption(1), QStringLiteral("2 transcript files"));
    EXPECT_EQ(view->metricValue(2), qs(bytes(codex)));
    EXPECT_EQ(view->metricCaption(2), QStringLiteral("3 transcript files"));
    EXPECT_EQ(view->metricValue(3), QStringLiteral("1"));
    // One file takes the singular caption, "transcript file", where the other counts take the
    // plural.
    EXPECT_EQ(view->metricCaption(3), QStringLiteral("transcript file archived by Codex"));
}

TEST_F(AISessionsPageTest, ShowingLineAndFooterDescribeTheFilteredRowsAndTheRun) {
    auto report = fiveSessions();
    report.coverage.visitedEntries = 12'345;
    report.elapsed = 0.5;
    inventory.answer(report);
    open();
    // The filter leaves two Claude files of 1 MiB and 3 MiB, so the line says 2 and the size of 4
    // << 20 bytes. The footer describes the run and keeps its 12,345 entries whatever the filter.
    view->setProviderFilter(AISessionProvider::claude);
    EXPECT_EQ(view->showingText(),
              QStringLiteral("Showing 2 \u00B7 ") + qs(diskcore::DiskFormat::bytes(4 << 20)));
    EXPECT_EQ(view->footerText(), QStringLiteral("12,345 entries checked \u00B7 0.50 s"));
}

TEST_F(AISessionsPageTest, ClearFiltersEmptiesTextAndProviderAndKeepsTheOrder) {
    inventory.answer(fiveSessions());
    open();
    view->setFilter(QStringLiteral("   "));
    EXPECT_FALSE(view->hasFilters()) << "white space is no filter";
    EXPECT_FALSE(view->clearFiltersButton()->isVisible());
    EXPECT_EQ(view->visibleRows(), 5);
    // An order other than the page's earlier one is chosen, so the checks after clearing can tell
    // whether it was kept.
    QTest::mouseClick(view->sortButton(AISessionSort::oldest), Qt::LeftButton);
    QTest::mouseClick(view->providerButton(AISessionProvider::codex), Qt::LeftButton);
    EXPECT_TRUE(view->providerButton(AISessionProvider::codex)->isProminent());
    EXPECT_TRUE(view->clearFiltersButton()->isVisible());
    EXPECT_EQ(view->visibleRows(), 3);
    // Pressing the chosen provider again keeps it.
    QTest::mouseClick(view->providerButton(AISessionProvider::codex), Qt::LeftButton);
    // The provider buttons choose and do not toggle; the way back to all providers is to clear the
    // filters.
    EXPECT_EQ(view->providerFilter(), AISessionProvider::codex);
    QTest::mouseClick(view->clearFiltersButton(), Qt::LeftButton);
    EXPECT_EQ(view->filter(), QString());
    EXPECT_EQ(view->providerFilter(), std::nullopt);
    EXPECT_EQ(view->sort(), AISessionSort::oldest);
    EXPECT_TRUE(view->sortButton(AISessionSort::oldest)->isProminent());
    EXPECT_EQ(view->visibleRows(), 5);
    // With the oldest first, row 0 is the file with date 1000.
    EXPECT_EQ(view->rowRecord(0).path, "/h/.codex/archived_sessions/e.jsonl");

    // The no-match placeholder's own button does the same.
    view->setFilter(QStringLiteral("nothing like it"));
    ASSERT_EQ(view->listState(), ListState::noMatch);
    QTest::mouseClick(view->placeholderClearButton(), Qt::LeftButton);
    EXPECT_EQ(view->listState(), ListState::rows);
    EXPECT_EQ(view->sort(), AISessionSort::oldest);
}

// The list's order and filter, through the page's own buttons and field.
TEST_F(AISessionsPageTest, TheListFollowsSearchProviderAndOrder) {
    // Within each pair of equal dates and sizes the report lists the later path first, s2 before
    // s10 and b before a. An order that breaks ties by path and one that keeps the report's order
    // therefore give different lists.
    inventory.answer(reportOf({
        record("/p/s2.jsonl", AISessionProvider::claude, 100, 4096, "/w/alpha"),
        record("/p/s10.jsonl", AISessionProvider::claude, 100, 4096, "/w/alpha"),
        record("/b/x.jsonl", AISessionProvider::codex, 200, 512, "/w/beta"),
        record("/a/x.jsonl", AISessionProvider::codex, 200, 512, "/w/beta"),
        record("/q/big.jsonl", AISessionProvider::codex, 50, 1 << 20),
    }));
    open();
    struct Case {
        const char* name;
        QString search;
        std::optional<AISessionProvider> provider;
        AISessionSort sort;
        std::vector<std::string> expected;
    };
    // The Codex files have no "codex" in their paths, so that search can match through the
    // provider name alone. In the same way "/q/big.jsonl" has no project and is found under the
    // title it shows, "Unknown project".
    const std::vector<Case> cases = {
        {"recent: equal dates by code points", "", std::nullopt, AISessionSort::recent,
         {"/a/x.jsonl", "/b/x.jsonl", "/p/s10.jsonl", "/p/s2.jsonl", "/q/big.jsonl"}},
        {"oldest: equal dates by code points", "", std::nullopt, AISessionSort::oldest,
         {"/q/big.jsonl", "/p/s10.jsonl", "/p/s2.jsonl", "/a/x.jsonl", "/b/x.jsonl"}},
        {"size: larger first, equal size and date keep the report order", "", std::nullopt,
         AISessionSort::size,
         {"/q/big.jsonl", "/p/s2.jsonl", "/p/s10.jsonl", "/b/x.jsonl", "/a/x.jsonl"}},
        {"search matches the project's last name, any case", "ALPHA", std::nullopt,
         AISessionSort::recent, {"/p/s10.jsonl", "/p/s2.jsonl"}},
        {"search matches Unknown project", "unknown", std::nullopt, AISessionSort::recent,
         {"/q/big.jsonl"}},
        {"search matches the provider name", "codex", std::nullopt, AISessionSort::oldest,
         {"/q/big.jsonl", "/a/x.jsonl", "/b/x.jsonl"}},
        {"search and provider at once", "beta", AISessionProvider::codex, AISessionSort::size,
         {"/b/x.jsonl", "/a/x.jsonl"}},
        {"provider alone", "", AISessionProvider::claude, AISessionSort::recent,
         {"/p/s10.jsonl", "/p/s2.jsonl"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QLineEdit* field = view->searchField();
        // One page serves all the cases, so the text of the case before must go before the new one
        // is typed.
        field->clear();
        // Typed key by key into the field, so its connection to the list is tested too, which a
        // call of setFilter() would pass by.
        QTest::keyClicks(field, c.search);
        if (c.provider) {
            QTest::mouseClick(view->providerButton(*c.provider), Qt::LeftButton);
        } else {
            // Pressing a provider's button cannot take the choice back, so the case without a
            // provider resets it directly.
            view->setProviderFilter(std::nullopt);
        }
        QTest::mouseClick(view->sortButton(c.sort), Qt::LeftButton);
        EXPECT_EQ(listedPaths(), c.expected);
        // Exactly one order button is prominent at a time, the one just pressed.
        for (AISessionSort sort : allAISessionSorts) {
            EXPECT_EQ(view->sortButton(sort)->isProminent(), sort == c.sort);
        }
    }
}

TEST_F(AISessionsPageTest, RowActionsRevealTheFileAndCopyTheIdentifier) {
    inventory.answer(fiveSessions());
    open();
    ASSERT_EQ(view->rowRecord(0).path, "/h/.claude/projects/-w-site/a.jsonl");
    // The row's reveal button, clicked where it is drawn.
    QListView* list = view->list();
    // The button is painted by the delegate and is no widget of its own. Its place is worked out
    // from the row's rectangle, which the view gives in the coordinates of its viewport, so the
    // click goes to the viewport as well.
    const QRect row = list->visualRect(list->model()->index(0, 0));
    const QRect reveal = AISessionRowDelegate::layout(row).reveal;
    // A click outside the viewport would miss the row and make the next check fail for the wrong
    // reason.
    ASSERT_TRUE(list->viewport()->rect().contains(reveal));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, reveal.center());
    ASSERT_EQ(platform.revealed.size(), 1u);
    EXPECT_EQ(platform.revealed[0], "/h/.claude/projects/-w-site/a.jsonl");
    // A click elsewhere on the row does nothing.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(platform.revealed.size(), 1u);

    // The context menu: copy the identifier, then reveal.
    std::unique_ptr<QMenu> menu = view->rowMenu(3);
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 2);
    EXPECT_EQ(actions[0]->text(), QStringLiteral("copy session identifier"));
    EXPECT_EQ(actions[1]->text(), QStringLiteral("reveal in file manager"));
    actions[0]->trigger();
    EXPECT_EQ(platform.clipboard, "d") << "no session id: the file name without extension";
    actions[1]->trigger();
    // The menu acts on the row it was made for: row 3 in the recent order is d.jsonl.
    EXPECT_EQ(platform.revealed.back(), "/h/.codex/sessions/2024/d.jsonl");
    // Row 0 has a session ID, and that is copied in place of the file name.
    std::unique_ptr<QMenu> first = view->rowMenu(0);
    first->actions()[0]->trigger();
    EXPECT_EQ(platform.clipboard, "a-session");
}

// A row's lines and tooltips, for a record with and without project
// metadata.
TEST_F(AISessionsPageTest, RowTooltipsNameTheFullPathIdentifierAndDate) {
    // The row shortens this identifier to 12 and 6 characters, so the tooltip is the place where
    // the whole of it can be read.
    const std::string longID = "0123456789abcdefghijklmnopqrstuvwxyzABCD";
    inventory.answer(reportOf({
        record("/h/.codex/sessions/n.jsonl", AISessionProvider::codex, 300, 4096, std::nullopt,
               false, longID),
        record("/h/.claude/projects/-w-site/a.jsonl", AISessionProvider::claude, 200, 4096,
               "/w/site"),
    }));
    open();
    QListView* list = view->list();
    const QModelIndex first = list->model()->index(0, 0);
    const QRect row = list->visualRect(first);
    const auto g = AISessionRowDelegate::layout(row);
    // Without a project the location's tooltip is the transcript's own path; the second row, with
    // one, gives the project folder.
    EXPECT_EQ(AISessionRowDelegate::tooltipAt(first, row, g.location.center()),
              QStringLiteral("/h/.codex/sessions/n.jsonl"));
    EXPECT_EQ(AISessionRowDelegate::tooltipAt(first, row, g.session.center()), qs(longID));
    EXPECT_EQ(AISessionRowDelegate::tooltipAt(first, row, g.reveal.center()),
              QStringLiteral("Reveal session in the file manager"));
    // The wording of the date is left open here; the test asks that there is one.
    EXPECT_FALSE(AISessionRowDelegate::tooltipAt(first, row, g.age.center()).isEmpty());
    EXPECT_TRUE(AISessionRowDelegate::tooltipAt(first, row, g.icon.center()).isEmpty());
    const QModelIndex second = list->model()->index(1, 0);
    EXPECT_EQ(AISessionRowDelegate::tooltipAt(second, list->visualRect(second),
                                              AISessionRowDelegate::layout(list->visualRect(second))
                                                  .location.center()),
              QStringLiteral("/w/site"));
    // The row reads aloud as one line.
    EXPECT_EQ(first.data(Qt::AccessibleTextRole).toString(),
              QStringLiteral("Unknown project, Project metadata unavailable, Session "
                             "0123456789ab\u2026yzABCD, Codex, ") +
                  qs(diskcore::DiskFormat::bytes(4096)) + ", " +
                  qs(diskcore::DiskFormat::bytes(3996)) + " logical");
    // The columns stand inside the row and do not overlap.
    EXPECT_LT(g.texts.right(), g.provider.left());
    EXPECT_LT(g.provider.right(), g.age.left());
    EXPECT_LT(g.age.right(), g.size.left());
    EXPECT_LT(g.size.right(), g.reveal.left());
    EXPECT_LE(g.reveal.right(), row.right());
}

TEST_F(AISessionsPageTest, CoverageSheetOpensFromBothButtonsAndCloses) {
    AISessionInventoryCoverage partial;
    // Skipped links are enough to make the results partial, with no failure and no limit reached.
    partial.skippedLinks = 2;
    inventory.answer(reportOf(fiveSessions().sessions, partial));
    open();
    for (StorageButton* button : {view->viewCoverageButton(), view->footerCoverageButton()}) {
        SCOPED_TRACE(button->text().toStdString());
        QTest::mouseClick(button, Qt::LeftButton);
        // The click returns while the sheet is open, so the test can go on to look at it and press
        // its button.
        ASSERT_TRUE(view->coverageShown());
        AISessionCoverageSheet* sheet = view->coverageSheet();
        EXPECT_EQ(sheet->size(), QSize(680, 470));
        EXPECT_EQ(sheet->doneButton()->accessibleName(), QStringLiteral("Done"));
        QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
        EXPECT_FALSE(view->coverageShown());
    }
    // Any other dismissal ends it too.
    view->showCoverage();
    ASSERT_TRUE(view->coverageShown());
    // Leaves the sheet without its Done button; the page must notice this as well, or it would go
    // on counting the sheet as shown.
    view->coverageSheet()->reject();
    EXPECT_FALSE(view->coverageShown());
}

TEST_F(AISessionsPageTest, CoverageSheetFollowsARefreshThatEndsWhileItIsOpen) {
    inventory.answer(fiveSessions());
    open();
    view->showCoverage();
    ASSERT_TRUE(view->coverageShown());
    const QStringList before = view->coverageSheet()->reportLines();
    ASSERT_FALSE(before.isEmpty());
    EXPECT_EQ(before[0], QStringLiteral("0 entries checked \u00B7 0 traversal/stat failures "
                                        "\u00B7 0 links skipped"));
    // The new figures differ from the first report's zeros, so lines left over from before the
    // refresh cannot pass.
    AISessionInventoryCoverage later;
    later.visitedEntries = 1234;
    later.entryLimitReached = true;
    inventory.answer(reportOf(fiveSessions().sessions, later));
    // Runs with the sheet still open. The sheet has to take the new report by itself, since
    // nothing here opens it again.
    refresh();
    const QStringList after = view->coverageSheet()->reportLines();
    ASSERT_FALSE(after.isEmpty());
    EXPECT_EQ(after[0], QStringLiteral("1,234 entries checked \u00B7 0 traversal/stat failures "
                                       "\u00B7 0 links skipped"));
    EXPECT_TRUE(after.contains(
        QStringLiteral("The directory-entry limit was reached. Results are partial.")));
    // Ends the sheet before the fixture destroys the page beneath it.
    view->coverageSheet()->reject();
}

// The search field draws no fill of its own, and its text and placeholder
// take the page's colours in either appearance.
TEST_F(AISessionsPageTest, TheSearchFieldFollowsTheAppearance) {
    // The page is made while the process runs in dark appearance, as with
    // "--appearance dark".
    StorageTheme::setProcessOverride(std::string("dark"));
    inventory.answer(fiveSessions());
    open();
    StorageTheme::apply(view.get());
    EXPECT_EQ(view->searchField()->palette().color(QPalette::Text),
              view->palette().color(QPalette::Text));
    // The override holds for the whole process, so it is taken back as soon as the page has been
    // built and checked under it.
    StorageTheme::setProcessOverride(std::nullopt);
    // Dark comes twice, so a colour that sticks after the first change shows up on the way back.
    for (const char* appearance : {"dark", "light", "dark"}) {
        SCOPED_TRACE(appearance);
        StorageTheme::apply(view.get(), std::string(appearance));
        const QPalette page = view->palette();
        const QPalette field = view->searchField()->palette();
        EXPECT_EQ(field.color(QPalette::Text), page.color(QPalette::Text));
        EXPECT_EQ(field.color(QPalette::PlaceholderText), page.color(QPalette::PlaceholderText));
        // An alpha of 0 in the Base colour is what leaves the field without a fill, so the page
        // shows through.
        EXPECT_EQ(field.color(QPalette::Base).alpha(), 0);
    }
    StorageTheme::apply(view.get(), std::string("light"));
}

// The sheet's lines for a coverage, in order.
// What the Sessions content shows, to compare two moments of the page.
QStringList shownTexts(const AISessionsView& view) {
    // Gathers the four cards, the two lines of figures, the notice and the number of rows.
    // Visibility is asked relative to the page with isVisibleTo, so the answer does not depend on
    // whether the page itself is on screen.
    QStringList texts;
    for (int card = 0; card < 4; ++card) {
        texts << view.metricValue(card) << view.metricCaption(card);
    }
    texts << view.showingText() << view.footerText() << view.partialText()
          << QString::number(view.partialNotice()->isVisibleTo(&view))
          << QString::number(view.visibleRows());
    return texts;
}

// The window builds the page hidden while idle and runs its steps: they lay
// the page out and paint it without an inventory, and the first showing then
// shows the inventory's own figures, not the sample figures laid out ahead.
TEST_F(AISessionsPageTest, StepsAheadPrepareTheHiddenPageWithoutAnInventory) {
    // An answer is ready although the steps must not ask for it, so a run started by mistake would
    // count in runs() and fill the page.
    inventory.answer(fiveSessions());
    view = std::make_unique<AISessionsView>(*model, inventory.discover());
    view->resize(920, 860);
    // The steps are plain functions to be called in this order, the way the window takes them one
    // at a time.
    const std::vector<PreparesAhead::Step> steps = view->aheadSteps();
    ASSERT_FALSE(steps.empty());
    for (const auto& step : steps) {
        step();
    }
    uitest::settle(20);
    EXPECT_EQ(inventory.runs(), 0);
    EXPECT_FALSE(view->sessions().loading());
    // No state of the region is settled before the first showing, even though the page has already
    // been laid out.
    EXPECT_EQ(view->region(), Region::nothing);
    EXPECT_GT(view->list()->width(), 0) << "laid out while hidden";

    view->show();
    settleRun();
    EXPECT_EQ(inventory.runs(), 1);
    EXPECT_EQ(view->region(), Region::content);

    // A second page that took no steps is the measure: with the same report, both must show the
    // same texts.
    AISessionsView fresh(*model, inventory.discover());
    fresh.resize(920, 860);
    fresh.show();
    // loading() is false before a run begins as well as after it, so the report is awaited too.
    ASSERT_TRUE(waitFor([&] { return fresh.sessions().report() && !fresh.sessions().loading(); }));
    uitest::settle(20);
    EXPECT_EQ(shownTexts(*view), shownTexts(fresh));
}

// Steps still queued when the owner opened the page, or run on a page kept
// hidden after it was seen, change nothing it shows.
TEST_F(AISessionsPageTest, StepsAheadDoNothingOnceThePageHasShown) {
    inventory.answer(fiveSessions());
    view = std::make_unique<AISessionsView>(*model, inventory.discover());
    view->resize(920, 860);
    // Taken before the page is shown and run afterwards, which makes them the late steps this test
    // is about.
    const std::vector<PreparesAhead::Step> steps = view->aheadSteps();
    view->show();
    settleRun();
    // The filter gives the page a state of its own, so a step that put sample figures or an
    // unfiltered list in place would change the texts.
    view->setFilter(QStringLiteral("site"));
    const QStringList shown = shownTexts(*view);
    // The first pass runs the steps on the visible page, the second on the page once it is hidden.
    for (const bool visible : {true, false}) {
        view->setVisible(visible);
        for (const auto& step : steps) {
            step();
        }
        // Shown again, the page lists what it held while its run goes on.
        inventory.hold(true);
        view->show();
        uitest::settle(20);
        EXPECT_EQ(shownTexts(*view), shown) << (visible ? "shown" : "hidden");
        // Lets that run end, so the next pass begins with an idle page.
        inventory.hold(false);
        settleRun();
    }
}

// The window keeps the page while another workspace shows: hidden, it runs
// nothing (a run in flight is cancelled and its report dropped, a renewed
// identifier waits), follows the section, and keeps the owner's search and
// provider; shown again, it runs the inventory once and lists the new report
// through them.
TEST_F(AISessionsPageTest, AKeptPageRunsOnlyWhileShownAndKeepsItsSearch) {
    inventory.answer(fiveSessions());
    open();
    view->setFilter(QStringLiteral("site"));
    view->setProviderFilter(AISessionProvider::claude);
    // Of the five sessions, a.jsonl alone is both Claude and in the project "site".
    ASSERT_EQ(view->visibleRows(), 1);

    // Hiding and showing the page starts its second run, which the hold keeps under way until the
    // page is hidden again.
    inventory.hold(true);
    view->hide();
    view->show();
    ASSERT_TRUE(waitFor([&] { return inventory.runs() == 2; }));
    view->hide();  // the owner switched away while the run was under way
    EXPECT_TRUE(waitFor([&] { return !view->sessions().loading(); })) << "the run was cancelled";
    // The added file passes both filters, so a report that got through would make two rows out of
    // one.
    auto more = fiveSessions();
    more.sessions.push_back(record("/h/.claude/projects/-w-site/f.jsonl", AISessionProvider::claude, 6000,
                                   1 << 10, "/w/site", false, "f-session"));
    // Answered before the hold ends: a run that had escaped the cancelling would now deliver the
    // six sessions and fail the check on the rows.
    inventory.answer(more);
    inventory.hold(false);
    view->sessions().waitForIdle();
    uitest::settle(20);
    EXPECT_EQ(view->visibleRows(), 1) << "the cancelled run's report was dropped";

    // Changed while the page is hidden. The section is followed at once, but the renewed
    // identifier must wait, so the count of runs stays at 2.
    model->feature<AISessionsWorkspaceModel>().setRefreshID(QUuid::createUuid());
    model->feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::archive);
    uitest::settle(20);
    EXPECT_EQ(inventory.runs(), 2);
    EXPECT_TRUE(view->sectionButton(AISessionsSection::archive)->isProminent());

    view->show();
    settleRun();
    // The showing and the renewed identifier together cost one run, so the count goes from 2 to 3
    // and not to 4.
    EXPECT_EQ(inventory.runs(), 3);
    EXPECT_EQ(view->filter(), QStringLiteral("site"));
    EXPECT_EQ(view->searchField()->text(), QStringLiteral("site"));
    EXPECT_EQ(view->providerFilter(), AISessionProvider::claude);
    // The rows are a.jsonl and the new f.jsonl, through the kept search and provider. The summary
    // leaves the filters out and counts all 6 files.
    EXPECT_EQ(view->visibleRows(), 2);
    EXPECT_EQ(view->metricCaption(0), QStringLiteral("across 6 transcript files"));
}

TEST(AISessionCoverageSheetTest, LinesFollowTheCoverage) {
    const std::string home = QDir::homePath().toStdString();
    const std::string claude = home + "/.claude/projects";
    const std::string codex = home + "/.codex/sessions";
    const std::string archived = home + "/.codex/archived_sessions";
    // Roots are written as StorageLabels::location gives them, so the expected lines hold under
    // whichever home folder the test runs.
    auto checked = [](const std::string& p) {
        return QStringLiteral("Checked \u00B7 ") + qs(StorageLabels::location(p));
    };
    auto absent = [](const std::string& p) {
        return QStringLiteral("Not present \u00B7 ") + qs(StorageLabels::location(p));
    };
    struct Case {
        const char* name;
        std::function<void(AISessionInventoryCoverage&)> set;
        QStringList expected;
    };
    const QString zeros =
        QStringLiteral("0 entries checked \u00B7 0 traversal/stat failures \u00B7 0 links skipped");
    // The counts come first, then the roots that exist, then those that do not, and the reasons
    // last. Counts are grouped here, 1'002 as "1,002", unlike the reasons in the page's notice.
    // The missing root of the first case adds a line but no sentence about partial results.
    const std::vector<Case> cases = {
        {"complete: counts and roots only",
         [&](auto& c) {
             c.existingRoots = {claude, codex};
             c.missingRoots = {archived};
         },
         {zeros, checked(claude), checked(codex), absent(archived)}},
        {"every reason, in the sheet's order",
         [&](auto& c) {
             c.existingRoots = {claude};
             c.missingRoots = {codex, archived};
             c.visitedEntries = 250'000;
             c.unreadableCount = 3;
             c.skippedLinks = 1'002;
             c.entryLimitReached = true;
             c.sessionLimitReached = true;
         },
         {QStringLiteral("250,000 entries checked \u00B7 3 traversal/stat failures \u00B7 1,002 "
                         "links skipped"),
          checked(claude), absent(codex), absent(archived),
          QStringLiteral("The directory-entry limit was reached. Results are partial."),
          QStringLiteral("The transcript-file result limit was reached. Results are partial."),
          QStringLiteral("Some filesystem entries could not be inspected, so results are partial."),
          QStringLiteral("Symlink entries were skipped, so results are partial.")}},
        {"links alone", [&](auto& c) { c.skippedLinks = 1; },
         {QStringLiteral(
              "0 entries checked \u00B7 0 traversal/stat failures \u00B7 1 links skipped"),
          QStringLiteral("Symlink entries were skipped, so results are partial.")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AISessionInventoryReport report;
        c.set(report.coverage);
        // The function holds its own copy of the report, so the model's run shares nothing with
        // the loop.
        AISessionsModel model([report](const diskcore::CancellationToken&) { return report; });
        // Made before the load, so its lines must come from following the model and not from a
        // report found when it was built.
        AISessionCoverageSheet sheet(model);
        EXPECT_TRUE(sheet.reportLines().isEmpty()) << "no report yet";
        model.load();
        ASSERT_TRUE(waitFor([&] { return model.report() != nullptr && !model.loading(); }));
        EXPECT_EQ(sheet.reportLines(), c.expected);
    }
}

TEST(AIProviderIconTest, WithoutImagesTheMarksAreTheTintedSymbols) {
    // With no image for either provider, the icon falls back to the symbol and tint checked below.
    for (AISessionProvider provider : diskcore::allAISessionProviders) {
        EXPECT_TRUE(AIProviderIcon::image(provider).isNull());
    }
    EXPECT_EQ(AIProviderIcon::symbol(AISessionProvider::claude), QStringLiteral("sparkles"));
    EXPECT_EQ(AIProviderIcon::symbol(AISessionProvider::codex), QStringLiteral("terminal.fill"));
    EXPECT_EQ(AIProviderIcon::tint(AISessionProvider::claude), Tints::coral());
    EXPECT_EQ(AIProviderIcon::tint(AISessionProvider::codex), Tints::electricBlue());
    // The symbol keeps 18 % of the side clear on every edge.
    AIProviderIcon icon(AISessionProvider::codex, 50);
    QImage drawn(50, 50, QImage::Format_ARGB32_Premultiplied);
    drawn.fill(Qt::transparent);
    // Empty render flags leave out the widget's window background. With it, every pixel would be
    // opaque and the bounds would measure the whole square.
    icon.render(&drawn, QPoint(), QRegion(), QWidget::RenderFlags());
    // The bounds start the wrong way round, so the first pixel drawn sets all four. If nothing is
    // drawn maxX stays at -1, which the ASSERT below catches before the limits are compared.
    int minX = 50, maxX = -1, minY = 50, maxY = -1;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 50; ++x) {
            if (qAlpha(drawn.pixel(x, y)) > 0) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    ASSERT_GE(maxX, 0) << "something was drawn";
    EXPECT_GE(minX, 8);
    EXPECT_GE(minY, 8);
    EXPECT_LE(maxX, 41);
    EXPECT_LE(maxY, 41);
}

// The controls under `root` that Tab reaches, in the order it reaches them.
QStringList tabOrder(QWidget* root) {
    QStringList names;
    // The focus chain is a ring through the whole window, so the walk starts at the window and
    // stops when it comes round to it.
    QWidget* start = root->window();
    for (QWidget* widget = start->nextInFocusChain(); widget && widget != start;
         widget = widget->nextInFocusChain()) {
        // Keeps to the descendants of root, without root itself. The focus policy alone decides,
        // so controls that are hidden at the moment are listed too, and two pages can be compared
        // in any state.
        if (root->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)) {
            names << widget->objectName() + QLatin1Char('/') + widget->accessibleName();
        }
    }
    return names;
}

// What the page shows of its Sessions region: the visible placeholder or
// content, and whether the spinner turns.
QString shownRegion(AISessionsView& page) {
    // A part may be null, since a page still being built has no list yet; that counts as not
    // shown.
    const auto shows = [&](QWidget* part) { return part && part->isVisibleTo(&page); };
    // The spinner can turn over any of the states, so it is put in front of the state's name
    // instead of being one.
    QString shown = shows(page.spinner()) ? QStringLiteral("spinner ") : QString();
    if (shows(page.loadingPlaceholder())) {
        return shown + QStringLiteral("loading");
    }
    if (shows(page.errorPlaceholder())) {
        return shown + QStringLiteral("error");
    }
    return shown + (shows(page.list()) || shows(page.noHistoryPlaceholder())
                        ? QStringLiteral("content")
                        : QStringLiteral("nothing"));
}

// Shown as the window shows a page it has just made (a launch straight into
// AI Sessions), the page is painted first in its loading state, whatever the
// inventory did meanwhile; its other parts are built on the turns after that
// paint, and it then shows what a page built at once shows, with the same
// controls in the same tab order.
TEST_F(AISessionsPageTest, ShownBeforeItIsCompleteItIsFirstPaintedLoading) {
    struct Case {
        const char* what;
        std::function<void(FakeInventory&)> inventory;
        // Also the value the wait below is built on: it goes on until loading() is the opposite of
        // this.
        bool ended;  // before the first paint
        QString after;
    };
    const Case cases[] = {
        {"inventory running at the first paint", [](FakeInventory& i) { i.hold(true); }, false,
         QStringLiteral("spinner loading")},
        {"inventory ended before the first paint",
         [](FakeInventory& i) { i.answer(fiveSessions()); }, true, QStringLiteral("content")},
        {"inventory failed before the first paint", [](FakeInventory& i) { i.fail(); }, true,
         QStringLiteral("error")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        inventory.reset();
        c.inventory(inventory);
        {
            // The scope is open just while the page is made, and it is what has the page build its
            // parts in turns. The page to compare with is made outside it and is complete from the
            // start.
            const SteppedPage::ShowingScope showing;
            view = std::make_unique<AISessionsView>(*model, inventory.discover());
        }
        EXPECT_FALSE(view->isComplete());
        // The list is one of the parts built later, so callers must expect null until the page is
        // complete.
        EXPECT_EQ(view->list(), nullptr);
        view->resize(920, 860);
        // With updates off, show() starts the inventory but paints nothing, so the run can end
        // before the first paint.
        view->setUpdatesEnabled(false);  // not painted yet, as in a window not yet exposed
        view->show();
        // The held case waits until the run is under way, the other two until it is over, so the
        // state before the paint is known.
        ASSERT_TRUE(waitFor(
            [&] { return inventory.runs() == 1 && view->sessions().loading() != c.ended; }));
        uitest::settle(20);
        // Expected in all three cases, even where a report or a failure is already there: the
        // result waits for the rest of the page.
        EXPECT_EQ(shownRegion(*view), QStringLiteral("spinner loading")) << "the first frame";
        EXPECT_FALSE(view->isComplete());
        view->setUpdatesEnabled(true);
        // grab() renders the page into a pixmap and so makes it paint at once, without waiting for
        // the window system.
        view->grab();  // its first paint
        ASSERT_TRUE(waitFor([&] { return view->isComplete(); }));
        uitest::settle(20);
        EXPECT_EQ(shownRegion(*view), c.after);

        // The first case now ends too, with the empty report that reset() left, so both pages can
        // be compared after a finished run.
        inventory.hold(false);
        settleRun();
        AISessionsView atOnce(*model, inventory.discover());
        atOnce.resize(920, 860);
        atOnce.show();
        // The stepped page took the first run, so the second run is that of the page built at
        // once.
        ASSERT_TRUE(waitFor([&] { return inventory.runs() == 2 && !atOnce.sessions().loading(); }));
        uitest::settle(20);
        EXPECT_EQ(shownRegion(*view), shownRegion(atOnce));
        EXPECT_EQ(tabOrder(view.get()), tabOrder(&atOnce));
        if (c.after == QStringLiteral("content")) {
            EXPECT_EQ(shownTexts(*view), shownTexts(atOnce));
        }
        // Both pages are idle and the stepped one is gone before the inventory is reset for the
        // next case.
        atOnce.sessions().waitForIdle();
        view->sessions().waitForIdle();
        view.reset();
    }
}

// While the page is hidden, its steps ahead build the Archive section in
// parts apart from the page; the owner who picks Archive before they are all
// taken gets the complete section, as built at once. Steps left afterwards,
// or on a page gone, do nothing.
TEST_F(AISessionsPageTest, TheArchiveSectionBuiltAheadInPartsShowsComplete) {
    inventory.answer(fiveSessions());
    // Chosen before the page is made, so this page builds the section the ordinary way and gives
    // the order and the sentence to compare with.
    model->feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::archive);
    open();
    auto* atOnce = view->findChild<ConversationArchiveView*>();
    ASSERT_NE(atOnce, nullptr);
    const QStringList order = tabOrder(atOnce);
    const std::string sentence = atOnce->selectionSentence();
    // Two empty lists would compare as equal, so the order must first hold a fair number of
    // controls.
    ASSERT_GE(order.size(), 8);

    // The last eleven steps: the section's frame, its three parts and its
    // placing, then its layout, four bands of paint and the image freed.
    const std::size_t all = AISessionsView(*model, inventory.discover()).aheadSteps().size();
    // With no step taken nothing is built ahead. all - 10 stops after the frame, all - 9, all - 8
    // and all - 7 after its first, second and third part, and all - 6 after the placing.
    for (const std::size_t taken :
         {std::size_t{0}, all - 10, all - 9, all - 8, all - 7, all - 6, all}) {
        SCOPED_TRACE(taken);
        // Back to Sessions before the new page is made; with Archive still chosen the section
        // would not be left to the steps.
        model->feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::sessions);
        auto page = std::make_unique<AISessionsView>(*model, inventory.discover());
        page->resize(920, 860);
        const std::vector<PreparesAhead::Step> steps = page->aheadSteps();
        for (std::size_t step = 0; step < taken; ++step) {
            steps[step]();
        }
        EXPECT_EQ(page->findChild<ConversationArchiveView*>() != nullptr, taken >= all - 6)
            << "placed among the sections once complete";
        // The section is picked with the page still hidden and the work stopped at this point, so
        // the page has to finish whatever is left when it needs it.
        model->feature<AISessionsWorkspaceModel>().setSection(AISessionsSection::archive);
        page->show();
        ASSERT_TRUE(
            waitFor([&] { return page->sessions().report() && !page->sessions().loading(); }));
        uitest::settle(20);
        auto* archive = page->findChild<ConversationArchiveView*>();
        ASSERT_NE(archive, nullptr);
        EXPECT_TRUE(archive->isVisible());
        EXPECT_TRUE(archive->isComplete());
        EXPECT_EQ(tabOrder(archive), order);
        EXPECT_EQ(archive->selectionSentence(), sentence);
        // The steps run again from the first one, those already taken included. They must find the
        // section done and not build a second one, which the count below would show.
        for (const auto& step : steps) {
            step();
        }
        EXPECT_EQ(page->findChildren<ConversationArchiveView*>().size(), 1u);
        page->sessions().waitForIdle();
    }

    // A page gone with its section half built drops it.
    auto gone = std::make_unique<AISessionsView>(*model, inventory.discover());
    const std::vector<PreparesAhead::Step> steps = gone->aheadSteps();
    // Up to all - 8, which takes the frame and two of its three parts: the section exists by then
    // but is not yet placed in the page.
    for (std::size_t step = 0; step < all - 8; ++step) {
        steps[step]();
    }
    gone.reset();
    // The functions outlive the page they were taken from, so each has to notice that it is gone
    // before touching it.
    for (const auto& step : steps) {
        step();
    }
}

// The AI Sessions workspace's registered page is this view.
TEST_F(AISessionsPageTest, TheWorkspacePageIsTheSessionsView) {
    // The page is asked for by workspace, as a plain QWidget; the cast gives null if another class
    // is registered there.
    const std::unique_ptr<QWidget> page = uitest::registeredPage(*model, Workspace::aiSessions);
    EXPECT_NE(qobject_cast<AISessionsView*>(page.get()), nullptr);
}

}  // namespace
}  // namespace zizarer
