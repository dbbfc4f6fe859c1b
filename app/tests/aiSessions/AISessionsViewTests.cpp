// SPDX-License-Identifier: MIT
// The AI Sessions page on a generated home: the list follows the filter,
// provider and order; the sections follow the explorer model.
#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QUuid>
#include <atomic>
#include <fstream>

#include "UiTestSupport.h"
#include "pages/aiSessions/AISessionsView.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::waitFor;

// Writes three small session files into a temporary home, shows a real view over them and checks
// its row count and the model state behind it. SetUp hands the view a callable that counts its
// runs and takes inventory of that home alone, then waits for the first report, so a test body
// starts on a loaded list.
class AISessionsViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home.isValid());
        for (const char* path :
             {".claude/projects/-w-site/a.jsonl", ".claude/projects/-w-parser/b.jsonl",
              ".codex/sessions/2024/c.jsonl"}) {
            const QString full = home.path() + "/" + path;
            QDir().mkpath(QFileInfo(full).path());
            // The temporary stream closes at the end of the statement, so the file is complete
            // before the inventory reads it. Only a.jsonl gets /w/site; the other two get
            // /w/parser.
            std::ofstream(full.toStdString())
                << "{\"cwd\":\"/w/" << (QString(path).contains("site") ? "site" : "parser")
                << "\",\"sessionId\":\"x\"}\n";
        }
        model = std::make_unique<ExplorerModel>(ExplorerServices::standard(), platform);
        const std::string root = QDir(home.path()).canonicalPath().toStdString();
        view = std::make_unique<AISessionsView>(
            *model, [root, this](const diskcore::CancellationToken& cancel) {
                ++runs;
                return diskcore::AISessionInventory::discover(
                    {root, diskcore::AISessionInventory::standardLimits()}, cancel);
            });
        view->resize(900, 800);
        view->show();
        ASSERT_TRUE(
            waitFor([&] { return view->sessions().report() && !view->sessions().loading(); }));
    }
    // The view holds a reference to the model and a callable that uses this fixture, so it goes
    // first; the workers finish before the model they may serve is destroyed.
    void TearDown() override {
        view.reset();
        model->waitForWorkers();
        model.reset();
    }

    QTemporaryDir home;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    std::unique_ptr<AISessionsView> view;
    std::atomic<int> runs{0};
};

TEST_F(AISessionsViewTest, TheListFollowsFilterProviderAndOrder) {
    EXPECT_EQ(view->visibleRows(), 3);
    // Upper case still finds /w/site, so matching ignores case.
    view->setFilter(QStringLiteral("SITE"));
    EXPECT_EQ(view->visibleRows(), 1);
    // A filter of spaces alone counts as none.
    view->setFilter(QStringLiteral("   "));
    EXPECT_EQ(view->visibleRows(), 3);
    view->setProviderFilter(diskcore::AISessionProvider::codex);
    EXPECT_EQ(view->visibleRows(), 1);
    view->setProviderFilter(std::nullopt);
    view->setSort(AISessionSort::size);
    EXPECT_EQ(view->visibleRows(), 3);
}

TEST_F(AISessionsViewTest, ARefreshIdentifierRunsTheInventoryAgainAndTheSectionFollowsTheModel) {
    int before = runs;
    model->feature<AISessionsWorkspaceModel>().setRefreshID(QUuid::createUuid());
    // The count rises before discovery begins, so it can't show that the run has ended; loading
    // alone could still be false from the earlier run.
    ASSERT_TRUE(waitFor([&] { return runs > before && !view->sessions().loading(); }));
    model->feature<AISessionsWorkspaceModel>().openConversationArchive(ConversationArchiveModel::Provider::codex);
    EXPECT_EQ(model->feature<AISessionsWorkspaceModel>().section(), AISessionsSection::archive);
    EXPECT_EQ(model->feature<ConversationArchiveModel>().provider(), ConversationArchiveModel::Provider::codex);
}

}  // namespace
}  // namespace zizarer
