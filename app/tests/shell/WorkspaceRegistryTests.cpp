// SPDX-License-Identifier: MIT
// The workspace registry: a throwaway workspace registered in one place is
// found by the sidebar, the content switch, the footer, the File menu, the
// launch options and the screenshot run, and is gone with its registration.
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "UiTestSupport.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "diskcore/foundation/Error.h"
#include "model/ExplorerServices.h"
#include "model/WorkspaceRegistry.h"
#include "pages/registry/WorkspacePages.h"
#include "shell/ExplorerView.h"
#include "shell/LaunchOptions.h"
#include "shell/ShellRules.h"
#include "shell/SidebarView.h"
#include "shell/WorkspaceScreenshots.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;

// A value that no built-in workspace holds: registration refuses a taken one, and the first test
// registers this one successfully.
constexpr Workspace kScratch = static_cast<Workspace>(100);

// The rows and workspaces of the built-in feature list, without the test's.
size_t builtInRows() {
    // The declared list, not the shared registry, so the count stays the same while the scratch
    // workspace is registered. Only descriptors with a group count, as the others have no sidebar
    // row.
    const std::vector<WorkspaceDescriptor> declared = WorkspaceRegistry::builtIn();
    return static_cast<size_t>(std::count_if(declared.begin(), declared.end(),
                                             [](const WorkspaceDescriptor& d) { return d.group.has_value(); }));
}
// Counts the workspaces without a sidebar row too, to match the size of the whole registry.
size_t builtInWorkspaces() { return WorkspaceRegistry::builtIn().size(); }

WorkspaceDescriptor scratchDescriptor() {
    // The raw value and the title differ, so a lookup by one cannot pass for a lookup by the
    // other. The raw value also names the sidebar row's object and the page's image file.
    WorkspaceDescriptor descriptor{kScratch, "Scratch", "Scratch Pad", "star"};
    descriptor.group = SidebarGroup::tools;
    // Sorts the row behind the built-in tools; the first test relies on it being the sidebar's
    // last entry.
    descriptor.row = 99;
    descriptor.footer = "Scratch notes";
    descriptor.command = WorkspaceCommand{"Scratch Pad", "Ctrl+9", 95, false, false};
    return descriptor;
}

class WorkspaceRegistryTest : public ::testing::Test {
protected:
    // The flag lives in the process-wide settings, so it has to be set before a window opens, and
    // TearDown removes it again for the tests that follow.
    void SetUp() override { diskcore::DefaultsStore::standard().set(ExplorerView::kIntroductionSeenKey, true); }

    // A window over a fresh model, shown, reading the registry as it is now.
    void openWindow() {
        model = std::make_unique<ExplorerModel>(ExplorerServices::standard(), platform);
        window = std::make_unique<MainWindow>(*model);
        // The program name alone: no launch option chooses a workspace for this window.
        window->view()->setLaunchArguments({QStringLiteral("zizarer")});
        window->show();
        settle();
    }
    // The window goes first because it is built over the model, and the workers finish before the
    // model they may still use is destroyed. A second call does nothing, so a test may close its
    // window early and leave TearDown to run as usual.
    void closeWindow() {
        window.reset();
        if (model) {
            model->waitForWorkers();
        }
        model.reset();
    }
    void TearDown() override {
        closeWindow();
        diskcore::DefaultsStore::standard().remove(ExplorerView::kIntroductionSeenKey);
    }

    // Null when the sidebar has no such row; a window must be open.
    SidebarRow* scratchRow() const { return window->findChild<SidebarRow*>(QStringLiteral("workspace-Scratch")); }

    // Declared in order of dependence: members are destroyed in reverse, so the platform outlives
    // the model, and the model outlives the window.
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WorkspaceRegistryTest, AThrowawayWorkspaceReachesEveryReaderAndLeavesWithItsRegistration) {
    // Declared outside the block because the screenshot step keeps a reference to it for as long
    // as the page is registered.
    int pageStates = 0;
    {
        WorkspacePage page;
        page.make = [](const PageContext&) -> QWidget* {
            auto* label = new QLabel(QStringLiteral("scratch"));
            label->setObjectName(QStringLiteral("scratch-page"));
            return label;
        };
        page.screenshots.push_back({10'000, [&pageStates](const ScreenshotScene&) {
                                        ++pageStates;
                                        return true;
                                    }});
        // The workspace stays registered for as long as this object lives, so it needs a name: a
        // discarded result would end the registration at once. The end of the block withdraws the
        // descriptor and the page together.
        const auto registration = WorkspacePages::add(scratchDescriptor(), std::move(page));

        // The names, the footer and the sidebar's order.
        EXPECT_EQ(rawValue(kScratch), "Scratch");
        EXPECT_EQ(workspaceFromRaw("Scratch"), kScratch);
        EXPECT_EQ(workspaceFromName("scratch pad"), kScratch);
        EXPECT_EQ(statusText(kScratch, AISessionsSection::sessions, "Ready"), "Scratch notes");
        const std::vector<SidebarEntry> entries = sidebarEntries();
        ASSERT_EQ(entries.size(), builtInRows() + 1);
        EXPECT_EQ(entries.back().workspace, kScratch);
        // Only the first row of a group carries its heading. The scratch row comes last in its
        // group, so its heading is empty and "TOOLS" stays with the processes row.
        EXPECT_EQ(entries.back().heading, "");
        const auto tools = std::find_if(entries.begin(), entries.end(),
                                        [](const SidebarEntry& entry) { return entry.heading == "TOOLS"; });
        ASSERT_NE(tools, entries.end());
        EXPECT_EQ(tools->workspace, Workspace::processes);

        // "--workspace" by the title in any case; the notice names it.
        const QStringList byTitle{QStringLiteral("zizarer"), QStringLiteral("--workspace"), QStringLiteral("SCRATCH PAD")};
        EXPECT_EQ(LaunchOptions::plan(byTitle, false).destination, kScratch);
        const auto notice = LaunchOptions::unknownWorkspaceNotice(
            {QStringLiteral("zizarer"), QStringLiteral("--workspace"), QStringLiteral("nowhere")});
        ASSERT_TRUE(notice);
        // The notice lists each workspace as its raw value with the title in brackets, the scratch
        // one last.
        EXPECT_TRUE(notice->endsWith(QStringLiteral(", Scratch (Scratch Pad)."))) << notice->toStdString();

        // The sidebar row opens the registered page; the footer follows.
        openWindow();
        SidebarRow* row = scratchRow();
        ASSERT_NE(row, nullptr);
        EXPECT_FALSE(row->isDimmed());
        QTest::mouseClick(row, Qt::LeftButton);
        settle();
        EXPECT_EQ(model->workspace(), kScratch);
        EXPECT_TRUE(row->isHighlighted());
        ASSERT_NE(window->view()->mainRegionWidget(), nullptr);
        EXPECT_EQ(window->view()->mainRegionWidget()->objectName(), QStringLiteral("scratch-page"));
        auto* footer = window->findChild<QLabel*>(QStringLiteral("status-text"));
        ASSERT_NE(footer, nullptr);
        EXPECT_EQ(footer->text(), QStringLiteral("Scratch notes"));

        // Its File menu command, with its shortcut, after the fixed ones.
        QAction* command = window->command(QStringLiteral("Scratch Pad"));
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->shortcut(), QKeySequence(QStringLiteral("Ctrl+9")));
        // The click above already left the scratch workspace current; without moving away first,
        // the check below would pass even if the command did nothing.
        model->setWorkspace(Workspace::dashboard);
        command->trigger();
        EXPECT_EQ(model->workspace(), kScratch);

        // The screenshot run: its page among the workspace images, its own
        // step after the built-in ones.
        QTemporaryDir out;
        ASSERT_TRUE(out.isValid());
        ExplorerView* view = window->view();
        const ScreenshotScene scene{*window, *model, QDir(out.path()), [] { return QSize(1110, 800); },
                                    [view] { view->refreshNow(); }};
        EXPECT_TRUE(WorkspaceScreenshots::saveWorkspaces(scene));
        EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("Scratch.png"))));
        // A built-in page is still shot beside the registered one.
        EXPECT_TRUE(QFileInfo::exists(out.filePath(QStringLiteral("Dashboard.png"))));
        const std::vector<ScreenshotState> steps = WorkspaceScreenshots::pageSteps();
        ASSERT_FALSE(steps.empty());
        EXPECT_EQ(steps.back().order, 10'000);
        EXPECT_TRUE(steps.back().shoot(scene));
        // Exactly one: neither saving the workspace images nor collecting the steps runs a page's
        // own step.
        EXPECT_EQ(pageStates, 1);
        // Closed while the registration still holds, since the window is showing the page it
        // supplied.
        closeWindow();
    }

    // Gone everywhere with the registration.
    EXPECT_EQ(rawValue(kScratch), "");
    EXPECT_EQ(workspaceFromName("scratch pad"), std::nullopt);
    EXPECT_EQ(WorkspacePages::shared().find(kScratch), nullptr);
    EXPECT_EQ(sidebarEntries().size(), builtInRows());
    const QStringList byTitle{QStringLiteral("zizarer"), QStringLiteral("--workspace"), QStringLiteral("Scratch Pad")};
    EXPECT_EQ(LaunchOptions::plan(byTitle, false).destination, std::nullopt);
    for (const ScreenshotState& step : WorkspaceScreenshots::pageSteps()) {
        EXPECT_LT(step.order, 10'000);
    }
    // A new window over a new model, as the first was built while the workspace was registered.
    openWindow();
    EXPECT_EQ(scratchRow(), nullptr);
    EXPECT_EQ(window->command(QStringLiteral("Scratch Pad")), nullptr);
}

// A workspace whose value, raw value or title is taken is refused, and
// leaves nothing behind.
TEST_F(WorkspaceRegistryTest, ATakenNameOrValueIsRefused) {
    struct Case {
        const char* name;
        Workspace workspace;
        std::string raw;
        std::string title;
    };
    // Each case takes one field from a built-in workspace and leaves the other two free, so the
    // refusal can only come from that field.
    const Case cases[] = {
        {"built-in value", Workspace::duplicates, "Scratch", "Scratch Pad"},
        {"built-in raw value", kScratch, "Snapshots", "Scratch Pad"},
        {"built-in title", kScratch, "Scratch", "History"},
    };
    for (const Case& c : cases) {
        WorkspaceDescriptor descriptor = scratchDescriptor();
        descriptor.workspace = c.workspace;
        descriptor.raw = c.raw;
        descriptor.title = c.title;
        try {
            // Held inside the try block, so a registration accepted by mistake ends before the
            // checks below and does not spoil the next case.
            auto registration = WorkspaceRegistry::shared().add(descriptor);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const diskcore::EngineError& error) {
            EXPECT_EQ(error.domain(), "WorkspaceRegistry") << c.name;
        }
        EXPECT_EQ(WorkspaceRegistry::shared().all().size(), builtInWorkspaces()) << c.name;
        // The first case tried to give this built-in workspace the title "Scratch Pad".
        EXPECT_EQ(title(Workspace::duplicates), "Duplicates") << c.name;
    }
    // A built-in workspace's page is taken too.
    EXPECT_THROW((void)WorkspacePages::shared().add(Workspace::duplicates, WorkspacePage{}), diskcore::EngineError);
    ASSERT_NE(WorkspacePages::shared().find(Workspace::duplicates), nullptr);
    // The refused page had no maker, so a set one shows that the built-in page was not replaced.
    EXPECT_TRUE(WorkspacePages::shared().find(Workspace::duplicates)->make);
}

}  // namespace
}  // namespace zizarer
