// SPDX-License-Identifier: MIT
// The inspector's folder context: the same assessment as the engine gives,
// made at once for small folders and on a worker for huge ones, and an
// outdated worker's answer dropped.
#include "ModelTestSupport.h"
#include "model/insight/FolderAssessmentModel.h"

namespace zizarer::test {
namespace {

class FolderAssessments : public ModelTest {
protected:
    void SetUp() override {
        // A project whose dependency folder holds more children than are
        // assessed at once.
        TreeBuilder tree("/data/code/app");
        tree.file(0, "package.json", 10);
        src = tree.folder(0, "src");
        tree.file(src, "index.js", 10);
        modules = tree.folder(0, "node_modules");
        for (size_t i = 0; i <= FolderAssessmentModel::kAssessedAtOnce; ++i) {
            tree.file(modules, "pkg-" + std::to_string(i), 1);
        }
        moduleFile = modules + 1;
        scanTo(tree.build());
    }

    FolderAssessmentModel& assessments() { return model().feature<FolderAssessmentModel>(); }

    std::optional<diskcore::FolderAssessment> direct(int64_t id) {
        return diskcore::FolderArchetypes::assess(*model().scan(), id, model().developerReport().category(id));
    }

    int64_t src = 0, modules = 0, moduleFile = 0;
};

TEST_F(FolderAssessments, TheSameAssessmentAsTheEngineAtOnceOrFromAWorker) {
    struct Case {
        const char* name;
        int64_t id;
        bool onWorker;
    };
    const Case cases[] = {
        {"the project root", 0, false},
        {"a small folder", src, false},
        {"a folder past the limit", modules, true},
        {"a file among many siblings", moduleFile, false},
        {"an id outside the scan", 1'000'000, false},
        {"a negative id", -1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int changes = 0;
        auto connection = QObject::connect(&assessments(), &FolderAssessmentModel::changed, [&] { ++changes; });
        const auto& first = assessments().assessment(c.id);
        EXPECT_EQ(first.loading, c.onWorker);
        EXPECT_EQ(assessments().ready(c.id).has_value(), !c.onWorker);
        if (c.onWorker) {
            ASSERT_TRUE(waitUntil([&] { return changes > 0; }));
        }
        const auto& last = assessments().assessment(c.id);
        EXPECT_FALSE(last.loading);
        EXPECT_FALSE(last.error);
        EXPECT_EQ(last.value, direct(c.id));
        EXPECT_EQ(assessments().ready(c.id), std::optional<std::optional<diskcore::FolderAssessment>>(direct(c.id)));
        settle();
        EXPECT_EQ(changes, c.onWorker ? 1 : 0) << "asking again starts nothing";
        QObject::disconnect(connection);
    }
    ASSERT_TRUE(direct(modules));
    EXPECT_EQ(direct(modules)->archetype, diskcore::FolderArchetype::dependencies);
}

TEST_F(FolderAssessments, AnOutdatedWorkerAnswerIsDropped) {
    int changes = 0;
    QObject::connect(&assessments(), &FolderAssessmentModel::changed, [&] { ++changes; });
    EXPECT_TRUE(assessments().assessment(modules).loading);
    // Another folder asked before the worker ends: its answer stands.
    EXPECT_EQ(assessments().assessment(src).value, direct(src));
    model().jobs().waitForIdle();
    settle();
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(assessments().assessment(src).value, direct(src));
    EXPECT_FALSE(assessments().ready(modules));

    // Another scan: what was remembered for the old one is not ready.
    EXPECT_TRUE(assessments().assessment(modules).loading);
    TreeBuilder other("/data/other");
    other.folder(0, "node_modules");
    scanTo(other.build());
    model().jobs().waitForIdle();
    settle();
    EXPECT_FALSE(assessments().ready(modules));
    EXPECT_EQ(assessments().assessment(1).value, direct(1));
}

// The prompt takes the assessment the inspector already has.
TEST_F(FolderAssessments, ThePromptCarriesTheSameAssessment) {
    auto& explanations = model().feature<FolderExplanationModel>();
    const auto before = explanations.folderPrompt(modules);
    ASSERT_TRUE(before);
    EXPECT_NE(before->find(diskcore::label(diskcore::FolderArchetype::dependencies)), std::string::npos);
    assessments().assessment(modules);
    ASSERT_TRUE(waitUntil([&] { return assessments().ready(modules).has_value(); }));
    EXPECT_EQ(explanations.folderPrompt(modules), before);
}

}  // namespace
}  // namespace zizarer::test
