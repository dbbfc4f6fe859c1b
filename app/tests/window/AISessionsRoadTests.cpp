// SPDX-License-Identifier: MIT
// The AI Sessions road through the real window in the test's own X server:
// Claude Code and Codex transcripts written under the test's home, the AI
// Sessions workspace opened from the sidebar, its rows read, narrowed to
// one provider, the coverage sheet opened and closed, and the page found
// again as it was left after another workspace.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTest>
#include <fstream>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/aiSessions/AISessionCoverageSheet.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/common/StorageButton.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// The road waits longer than a widget test: the window starts real programs.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

void writeTranscript(const QString& path, const std::string& firstLine, int padding) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream file(path.toStdString());
    file << firstLine << "\n" << std::string(static_cast<size_t>(padding), ' ') << "\n";
}

TEST(AISessionsRoadUnderXvfb, OpenTheWorkspaceReadTheRowsAndTheCoverage) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    writeTranscript(home + "/.claude/projects/-work-site/11111111-aaaa.jsonl",
                    R"({"type":"user","cwd":"/work/site","sessionId":"11111111-aaaa"})", 9000);
    writeTranscript(home + "/.claude/projects/-work-site/subagents/agent-2.jsonl",
                    R"({"type":"user","cwd":"/work/site","sessionId":"agent-2"})", 100);
    writeTranscript(home + "/.codex/sessions/2025/01/02/rollout-3.jsonl",
                    R"({"type":"session_meta","payload":{"id":"rollout-3","cwd":"/work/tool"}})",
                    30000);
    writeTranscript(home + "/.codex/archived_sessions/rollout-4.jsonl",
                    R"({"type":"session_meta","payload":{"id":"rollout-4","cwd":"/work/old"}})",
                    500);

    WidgetPlatform platform;
    ExplorerModel model(ExplorerServices::standard(), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));

    // The sidebar's workspace row.
    auto* row = window.findChild<QAbstractButton*>(QStringLiteral("workspace-AI Sessions"));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(waitFor([&] { return row->isVisible(); }));
    QTest::mouseClick(row, Qt::LeftButton);
    // The page shows before it is complete and builds its list after its
    // first paint: wait for the list, as the owner does.
    AISessionsView* page = nullptr;
    ASSERT_TRUE(waitFor([&] {
        page = window.findChild<AISessionsView*>();
        return page && page->isVisible() && page->isComplete() && page->sessions().report() &&
               !page->sessions().loading();
    }));
    EXPECT_EQ(model.workspace(), Workspace::aiSessions);
    EXPECT_EQ(page->region(), AISessionsView::Region::content);

    // Four rows, newest first by default, with the projects the transcripts
    // name; the Codex archive card counts one.
    ASSERT_EQ(page->visibleRows(), 4);
    QStringList projects;
    for (int i = 0; i < page->visibleRows(); ++i) {
        projects << page->list()->model()->index(i, 0).data().toString();
    }
    projects.sort();
    EXPECT_EQ(projects, (QStringList{"old", "site", "site", "tool"}));
    EXPECT_EQ(page->metricCaption(0), QStringLiteral("across 4 transcript files"));
    EXPECT_EQ(page->metricCaption(1), QStringLiteral("2 transcript files"));
    EXPECT_EQ(page->metricValue(3), QStringLiteral("1"));
    EXPECT_FALSE(page->partialNotice()->isVisible());
    EXPECT_TRUE(page->list()->isVisible());
    EXPECT_GT(page->list()->visualRect(page->list()->model()->index(3, 0)).height(), 0);

    // The owner narrows the list to Codex and orders it by size.
    QTest::mouseClick(page->providerButton(diskcore::AISessionProvider::codex), Qt::LeftButton);
    QTest::mouseClick(page->sortButton(AISessionSort::size), Qt::LeftButton);
    ASSERT_EQ(page->visibleRows(), 2);
    EXPECT_EQ(page->list()->model()->index(0, 0).data().toString(), QStringLiteral("tool"));
    EXPECT_TRUE(page->clearFiltersButton()->isVisible());

    // The footer's coverage button opens the sheet over the window.
    QTest::mouseClick(page->footerCoverageButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->coverageShown() && page->coverageSheet()->isVisible(); }));
    AISessionCoverageSheet* sheet = page->coverageSheet();
    const QStringList lines = sheet->reportLines();
    ASSERT_GE(lines.size(), 4);
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(" 0 traversal/stat failures \u00B7 0 links skipped")));
    EXPECT_EQ(lines.filter(QStringLiteral("Checked \u00B7 ")).size(), 3);
    QTest::mouseClick(sheet->doneButton(), Qt::LeftButton);
    EXPECT_TRUE(waitFor([&] { return !page->coverageShown(); }));

    // "archive older…" leads to the Archive section.
    StorageButton* archiveOlder = nullptr;
    for (auto* button : page->findChildren<StorageButton*>()) {
        if (button->accessibleName() == QStringLiteral("Archive Older\u2026")) {
            archiveOlder = button;
        }
    }
    ASSERT_NE(archiveOlder, nullptr);
    QTest::mouseClick(archiveOlder, Qt::LeftButton);
    EXPECT_EQ(model.feature<AISessionsWorkspaceModel>().section(), AISessionsSection::archive);

    // Away to another workspace and back: the window shows the page it kept,
    // on the section and with the provider the owner left it.
    QTest::mouseClick(window.findChild<QAbstractButton*>(QStringLiteral("workspace-Snapshots")), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !page->isVisible(); }));
    QTest::mouseClick(row, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return page->isVisible() && !page->sessions().loading(); }));
    EXPECT_EQ(window.findChild<AISessionsView*>(), page);
    EXPECT_TRUE(page->sectionButton(AISessionsSection::archive)->isProminent());
    EXPECT_EQ(page->providerFilter(), diskcore::AISessionProvider::codex);
    EXPECT_EQ(page->visibleRows(), 2);
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
