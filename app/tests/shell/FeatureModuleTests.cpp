// SPDX-License-Identifier: MIT
// A throwaway seventeenth feature, declared in this file alone: its module
// brings its workspace, its model (made by the session, reacting to a new
// scan through FeatureHost), a work kind of its own with its running check,
// and its page (built from a page context); nothing else names it, and it is
// gone with its registrations.
#include <gtest/gtest.h>

#include <QLabel>

#include "ModelTestSupport.h"
#include "diskcore/foundation/Error.h"
#include "model/FeatureModule.h"
#include "pages/registry/WorkspacePages.h"
#include "shell/ShellRules.h"
#include "shell/WorkspaceContent.h"

namespace zizarer::test {

// The throwaway feature's model: it counts the scans it saw replaced and
// says when its own work runs.
class ScratchModel : public QObject {
    Q_OBJECT

public:
    explicit ScratchModel(FeatureHost& host) {
        connect(&host, &FeatureHost::scanReplaced, this, [this] { ++replaced; });
    }
    int replaced = 0;
    bool running = false;
};

namespace {

constexpr Workspace kScratch = static_cast<Workspace>(101);

WorkKind scratchWork() {
    static const WorkKind kind = WorkCoordinator::declareKind(WorkClass::storage);
    return kind;
}

FeatureModule scratchModule() {
    FeatureModule module;
    module.name = "scratch";
    WorkspaceDescriptor descriptor{kScratch, "Scratch", "Scratch Pad", "star"};
    descriptor.group = SidebarGroup::tools;
    descriptor.row = 99;
    module.workspaces = {descriptor};
    module.models.push_back(
        FeatureModel::of<ScratchModel>([](FeatureHost& host) { return std::make_unique<ScratchModel>(host); }));
    module.work.push_back({scratchWork(), [](FeatureHost& host) { return host.feature<ScratchModel>().running; }});
    return module;
}

WorkspacePage scratchPage() {
    WorkspacePage page;
    page.make = [](const PageContext& context) -> QWidget* {
        auto* label = new QLabel(QString::number(context.model<ScratchModel>().replaced));
        label->setObjectName(QStringLiteral("scratch-page"));
        return label;
    };
    return page;
}

class FeatureModuleTest : public ModelTest {};

TEST_F(FeatureModuleTest, AThrowawayFeatureReachesTheSessionItsWorkTableAndItsPage) {
    {
        const auto module = FeatureModules::shared().add(scratchModule());
        const auto page = WorkspacePages::shared().add(kScratch, scratchPage());
        EXPECT_EQ(rawValue(kScratch), "Scratch");
        const auto entries = sidebarEntries();
        EXPECT_TRUE(std::any_of(entries.begin(), entries.end(),
                                [](const SidebarEntry& entry) { return entry.workspace == kScratch; }));

        // The session made its model, which follows a new scan.
        auto& m = model();
        ScratchModel& scratch = m.feature<ScratchModel>();
        TreeBuilder tree("/data");
        tree.file(0, "a.txt", 10);
        m.setScan(tree.build(), testSeam());
        EXPECT_EQ(scratch.replaced, 1);

        // Its work, asked through its running check or registered, holds back
        // what storage work holds back, in storage work's sentence.
        EXPECT_TRUE(m.work().allows(WorkRequest::changeStorage));
        scratch.running = true;
        EXPECT_FALSE(m.work().allows(WorkRequest::changeStorage));
        EXPECT_EQ(m.exclusiveWorkBlockReason(), "A scan, cleanup or package command is running.");
        EXPECT_FALSE(m.busy()) << "a running check is no registered work";
        scratch.running = false;
        WorkTicket ticket = m.work().begin(scratchWork(), "Scratch work");
        EXPECT_TRUE(m.busy());
        EXPECT_EQ(m.activeWorkDescription(), "A storage operation is still running.");
        ticket.finish();
        EXPECT_FALSE(m.busy());

        // Its page is built from the page context.
        std::unique_ptr<QWidget> shown(WorkspaceContent::make(kScratch, m, InspectorBinding{}));
        auto* label = qobject_cast<QLabel*>(shown.get());
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), QStringLiteral("1"));
        m_model.reset();
    }

    // Gone with its registrations: the next session makes no such model.
    EXPECT_EQ(FeatureModules::shared().find("scratch"), nullptr);
    EXPECT_EQ(rawValue(kScratch), "");
    EXPECT_THROW(model().feature<ScratchModel>(), diskcore::EngineError);
}

TEST_F(FeatureModuleTest, AModuleOfATakenNameIsRefused) {
    FeatureModule module = scratchModule();
    module.name = "duplicates";
    EXPECT_THROW((void)FeatureModules::shared().add(std::move(module)), diskcore::EngineError);
    EXPECT_EQ(rawValue(kScratch), "") << "nothing of the refused module stays";
}

}  // namespace
}  // namespace zizarer::test

#include "FeatureModuleTests.moc"
