// SPDX-License-Identifier: MIT
// The folder explanation sheet and the symlink section offscreen: each
// state of the sheet, the section in the inspector and the cleanup review.
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QLabel>
#include <QTest>
#include <atomic>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "diskcore/scan/DiskScanner.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/common/StorageButton.h"
#include "pages/insight/FolderExplanationSheet.h"
#include "pages/insight/FolderSymlinksView.h"
#include "pages/insight/InsightInspectorSections.h"
#include "pages/insight/MiddleElidedLabel.h"
#include "pages/inspector/InspectorView.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

using Kind = FolderExplanationError::Kind;

// Waits until released or cancelled.
struct HeldTask : FolderExplainTask {
    // Set by cancel() while wait() polls, hence atomic. It is the only way out of the loop, and
    // wait() then ends by throwing, so this task never gives an answer.
    std::atomic<bool> cancelled{false};
    void cancel() override { cancelled = true; }
    FolderExplanationResult wait() override {
        while (!cancelled) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        throw FolderExplanationError(Kind::cancelled);
    }
};

// Gives the tests a real scan of a small tree on disk, explanation states made by hand, and an
// inspector to show them in. Tests about the sheet can set a state directly and need no agent,
// while tests about links need the scan.
class FolderInsightPages : public ModelTest {
protected:
    // A scanned folder "f" with `links` links to a file in it, and a
    // node_modules folder beside them.
    void scanDisk(int links) {
        temp.write("f/file", "x");
        temp.write("f/node_modules/pkg/index.js", "x");
        temp.write("f/package.json", "{}");
        temp.write("f/sub/inner", "x");
        // The target is relative, so each link resolves within f. With links = 5 the names run
        // from l0 to l4 and all point to f/file.
        for (int i = 0; i < links; ++i) {
            ASSERT_EQ(::symlink("file", (temp.path() + "/f/l" + std::to_string(i)).c_str()), 0);
        }
        diskcore::ScanOptions options;
        // The scan starts at f and not at the temporary folder, so f gets id 0, the id the tests
        // pass for it.
        options.root = temp.path() + "/f";
        scanTo(std::make_shared<const diskcore::ScanResult>(
            diskcore::DiskScanner::scan(options, diskcore::CancellationToken())));
    }
    // A state without a result is what the sheet shows as still asking. Tests fill in the result
    // later and keep the rest, including the id.
    FolderExplanationState asking() const {
        FolderExplanationState state;
        state.id = QUuid::createUuid();
        // Long enough that the path cannot fit on the sheet's one line and has to be shortened.
        state.folderPath = "/home/ann/" + std::string(200, 'x') + "/tail";
        state.agentLabel = "Claude";
        state.prompt = "The prompt.";
        return state;
    }
    // The inspector exists before the state is set, so the sheet opens as a response to the
    // change. Callers hold the returned pointer in a QPointer, because the sheet is deleted once
    // the explanation is gone.
    FolderExplanationSheet* openSheet(const FolderExplanationState& state) {
        inspector = std::make_unique<InspectorView>(model());
        inspector->show();
        model().feature<FolderExplanationModel>().setExplanation(state);
        return inspectorExplanationSheet(*inspector);
    }
    // A button that does not exist counts as not visible. isVisibleTo asks about visibility
    // relative to root, so the answer does not depend on root itself being shown.
    static bool visibleButton(QWidget* root, const char* name) {
        auto* button = root->findChild<StorageButton*>(QString::fromLatin1(name));
        return button && button->isVisibleTo(root);
    }

    // Draws the section's state and lets the replaced content go.
    static void refreshSection(FolderSymlinksView& section) {
        section.refreshNow();
        // Widgets released with deleteLater stay children until this event is handled. Without it
        // findChildren could count old rows together with new ones.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::unique_ptr<InspectorView> inspector;
};

}  // namespace

// Takes one sheet through asking, answered, failed and closed by setting states on the model. The
// same pointer is read after each change, so a new result has to update the open sheet and not
// replace it.
TEST_F(FolderInsightPages, TheSheetAskingAnsweredAndFailed) {
    auto state = asking();
    QPointer<FolderExplanationSheet> sheet = openSheet(state);
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->size(), QSize(640, 520));
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("Asking Claude…"));
    EXPECT_FALSE(visibleButton(sheet, "copy")) << "nothing to copy while asking";
    // How the path is shortened depends on the width the label gets, so layout has to run before
    // its text is read.
    uitest::settle();
    auto* path = sheet->findChild<MiddleElidedLabel*>(QStringLiteral("explanation-path"));
    EXPECT_EQ(path->toolTip(), QString::fromStdString(state.folderPath));
    EXPECT_TRUE(path->text().contains(QChar(0x2026))) << "a long path is shortened in the middle, on one line";
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("explanation-footer"))->text(),
              QStringLiteral("zizarer sent only this folder's path and measurements to your local Claude install. "
                             "The agent ran read-only."));

    // The markup has to come back unchanged, both from the body and from the clipboard: an answer
    // is treated as plain text.
    state.result = FolderExplanationResult{"It is a <b>cache</b>.", 12.0};
    model().feature<FolderExplanationModel>().setExplanation(state);
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("It is a <b>cache</b>."));
    EXPECT_EQ(sheet->findChild<QLabel*>(QStringLiteral("explanation-elapsed"))->text(),
              QStringLiteral("Answered in 12s by Claude"));
    ASSERT_TRUE(visibleButton(sheet, "copy"));
    sheet->findChild<StorageButton*>(QStringLiteral("copy"))->click();
    EXPECT_EQ(platform.clipboard, "It is a <b>cache</b>.");
    EXPECT_TRUE(model().feature<FolderExplanationModel>().explanation()) << "Copy leaves the sheet open";

    const std::vector<FolderExplanationError> failures = {
        FolderExplanationError(Kind::launchFailed, 0, "/x/claude: Exec format error"),
        FolderExplanationError(Kind::nonZeroExit, 1, ""),
        FolderExplanationError(Kind::timedOut),
        FolderExplanationError(Kind::emptyOutput),
    };
    // The first round follows an answer, so it also shows that the copy button goes away again
    // when the result turns into a failure.
    for (const auto& error : failures) {
        state.result = FolderExplanationFailure{error.sentence(), error.kind()};
        model().feature<FolderExplanationModel>().setExplanation(state);
        EXPECT_EQ(sheet->bodyText(), QString::fromStdString(error.sentence()));
        EXPECT_FALSE(visibleButton(sheet, "copy"));
    }
    // Unlike Copy, this button takes the prompt and also ends the explanation, which closes the
    // sheet.
    sheet->findChild<StorageButton*>(QStringLiteral("copy prompt instead"))->click();
    EXPECT_EQ(platform.clipboard, "The prompt.");
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation());
    // The sheet is deleted by a deferred event; once that is handled, the QPointer reads null.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
}

TEST_F(FolderInsightPages, EscapeWhileAskingStopsTheAgentAndClosesWithoutACancelledSentence) {
    scanDisk(0);
    auto task = std::make_shared<HeldTask>();
    m_model.reset();
    services.environment = {{"PATH", "/opt/bin"}};
    services.isExecutableFile = [](const std::string& path) { return path == "/opt/bin/claude"; };
    services.programTrust = [](const std::string&) { return std::optional<std::string>(); };  // made-up paths
    auto& explanation = services.engines.edit(FolderExplanationEngine{});
    // Hands out the task that the test holds as well, so its cancelled flag can be read after the
    // key press.
    explanation.start = [task](auto&&...) -> std::shared_ptr<FolderExplainTask> { return task; };
    // The dropped model took its scan with it, so the folder is scanned again before id 0 can be
    // explained.
    scanDisk(0);
    inspector = std::make_unique<InspectorView>(model());
    inspector->show();
    model().feature<FolderExplanationModel>().explainFolder(0);
    QPointer<FolderExplanationSheet> sheet = inspectorExplanationSheet(*inspector);
    ASSERT_TRUE(sheet);
    QTest::keyClick(sheet.data(), Qt::Key_Escape);
    // Checked straight after the key press with no waiting: stopping the agent and clearing the
    // explanation both happen while the key is handled.
    EXPECT_TRUE(task->cancelled);
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation());
    // HeldTask looks at its flag every 2 ms, so this leaves it time to throw and its outcome time
    // to arrive before the explanation is checked again.
    uitest::settle(100);
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation()) << "the cancelled agent's outcome is dropped";
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
    EXPECT_FALSE(inspectorExplanationSheet(*inspector));
}

// Follows one section through the inspector's rebuilds: it survives while the same folder stays
// selected, is replaced by a collapsed one for another folder, and is absent for a file.
TEST_F(FolderInsightPages, TheInspectorKeepsItsSectionAndShowsTheFolderContext) {
    scanDisk(5);
    inspector = std::make_unique<InspectorView>(model());
    inspector->resize(300, 1200);
    inspector->show();
    model().setSelected(0);
    inspector->refreshNow();
    QPointer<FolderSymlinksView> section = inspectorSymlinks(*inspector);
    ASSERT_TRUE(section);
    auto* context = inspector->content()->findChild<QLabel*>(QStringLiteral("inspector-folder-context"));
    ASSERT_NE(context, nullptr);
    // Two wordings are accepted, one for a folder whose type is unconfirmed and one for a
    // recognised type, so the test does not depend on how this small tree is classified.
    EXPECT_TRUE(context->text().startsWith(QStringLiteral("Folder type unconfirmed. ")) ||
                context->text().contains(QStringLiteral(". Recognition does not measure")))
        << context->text().toStdString();
    // The links are counted in the background, and the header can name their number only when that
    // is done.
    ASSERT_TRUE(uitest::waitFor([&] { return section->model().ready(); }));
    auto* header = section->findChild<QAbstractButton*>(QStringLiteral("symlinks-header"));
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->accessibleName(), QStringLiteral("Symlinks, 5 found"));
    // Opens the section. This is the state that has to survive the rebuild below.
    header->click();
    model().setAllocated(!model().allocated());  // any change rebuilds the column
    inspector->refreshNow();
    // Compares pointers: the very same widget must still be there, not an equal new one.
    EXPECT_EQ(inspectorSymlinks(*inspector), section.data()) << "the same folder keeps its open section";
    EXPECT_TRUE(section->model().expanded());
    const int64_t sub = uitest::nodeID(model(), "sub");
    model().setSelected(sub);
    inspector->refreshNow();
    // The old section goes away by deferred deletion, so the QPointer becomes null only after
    // this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(section) << "another folder starts a fresh section";
    ASSERT_TRUE(inspectorSymlinks(*inspector));
    EXPECT_FALSE(inspectorSymlinks(*inspector)->model().expanded());
    model().setSelected(uitest::nodeID(model(), "file"));
    inspector->refreshNow();
    EXPECT_FALSE(inspectorSymlinks(*inspector)) << "a file has no section";
}

// With five links and four rows to a page, the first page reads 1–4 and the second 5–5. Each
// page's details load in the background, so the test waits for the model first and then redraws
// the section before it looks at widgets.
TEST_F(FolderInsightPages, TheSectionPagesThroughItsLinks) {
    scanDisk(5);
    FolderSymlinksView section(new FolderSymlinksModel(model().scan(), 0, model().jobs()), false,
                               [&](const std::string& text) { platform.clipboard = text; }, "/home/nobody");
    section.resize(400, 600);
    section.show();
    ASSERT_TRUE(uitest::waitFor([&] { return section.model().ready(); }));
    section.findChild<QAbstractButton*>(QStringLiteral("symlinks-header"))->click();
    // Not loading does not by itself prove that rows have arrived, so the wait also asks for a
    // value that is not empty.
    ASSERT_TRUE(uitest::waitFor([&] { return !section.model().details().loading && !section.model().details().value.empty(); }));
    refreshSection(section);
    EXPECT_EQ(section.findChildren<QWidget*>(QStringLiteral("symlink-row")).size(), 4);
    auto* range = section.findChild<QLabel*>(QStringLiteral("symlinks-range"));
    ASSERT_NE(range, nullptr);
    EXPECT_EQ(range->text(), QStringLiteral("1–4 of 5"));
    EXPECT_FALSE(section.findChild<StorageButton*>(QStringLiteral("symlinks-previous"))->isEnabled());
    section.findChild<StorageButton*>(QStringLiteral("symlinks-next"))->click();
    // The page number alone is not enough, since the details of the new page may still be loading.
    ASSERT_TRUE(uitest::waitFor([&] { return section.model().page() == 1 && !section.model().details().loading; }));
    refreshSection(section);
    // Looked up again because the redraw replaced the content, and the label found earlier may be
    // deleted by now.
    EXPECT_EQ(section.findChild<QLabel*>(QStringLiteral("symlinks-range"))->text(), QStringLiteral("5–5 of 5"));
    EXPECT_FALSE(section.findChild<StorageButton*>(QStringLiteral("symlinks-next"))->isEnabled());
    // The second page holds a single row, so findChild can only mean that link. It points to a
    // file in the same folder, hence the status below.
    auto* status = section.findChild<QLabel*>(QStringLiteral("symlink-status"));
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), QStringLiteral("Inside this folder"));
    // The label shortens what it displays, so the full text is compared and the result does not
    // depend on the width.
    EXPECT_EQ(section.findChild<MiddleElidedLabel*>(QStringLiteral("symlink-target"))->fullText(),
              QStringLiteral("Points to file"));
    EXPECT_TRUE(section.findChild<StorageButton*>(QStringLiteral("symlinks-refresh")));
}

// Stages two folders without links and looks at the cleanup review: a section for the plain
// folder, none for node_modules, and the note and empty message once the section is open.
TEST_F(FolderInsightPages, AFolderWithoutLinksAndTheCleanupReviewsNote) {
    scanDisk(0);
    const int64_t sub = uitest::nodeID(model(), "sub");
    const int64_t modules = uitest::nodeID(model(), "node_modules");
    for (int64_t id : {sub, modules}) {
        model().stage(id);
        // Staging finishes later, so each folder has to be staged and the model idle before the
        // next one is asked for. If it does not get there, the progress line is printed as the
        // reason.
        ASSERT_TRUE(uitest::waitFor([&] { return !model().busy() && model().staged().count(id); }))
            << model().progress();
    }
    CleanupPage page(model());
    page.resize(900, 1200);
    page.show();
    page.rebuild();
    const auto sections = page.body()->findChildren<FolderSymlinksView*>();
    ASSERT_EQ(sections.size(), 1) << "a project's dependency folder has none";
    FolderSymlinksView* section = sections.front();
    EXPECT_LE(section->maximumWidth(), 540);
    ASSERT_TRUE(uitest::waitFor([&] { return section->model().ready(); }));
    section->findChild<QAbstractButton*>(QStringLiteral("symlinks-header"))->click();
    // There are no links and so no rows to wait for; a short pause takes the place of a condition.
    uitest::settle(50);
    refreshSection(*section);
    auto texts = QStringList();
    for (auto* label : section->findChildren<QLabel*>()) {
        // Labels that are hidden within the section are left out, so the texts checked below are
        // ones a user could read.
        if (label->isVisibleTo(section)) {
            texts << label->text();
        }
    }
    EXPECT_TRUE(texts.contains(QStringLiteral("Links move with the folder. A link does not add an outside target to "
                                              "cleanup.")));
    EXPECT_TRUE(texts.contains(QStringLiteral("No symlinks found in this folder’s scanned contents.")));
    // With nothing to page through or read again, neither control is made.
    EXPECT_FALSE(section->findChild<QWidget*>(QStringLiteral("symlinks-paging")));
    EXPECT_FALSE(section->findChild<StorageButton*>(QStringLiteral("symlinks-refresh")));
    // Rebuilding the page must keep the same section widget, compared by pointer, so that an
    // opened section does not fall back to collapsed.
    page.rebuild();
    EXPECT_EQ(page.body()->findChildren<FolderSymlinksView*>().front(), section) << "kept across rebuilds";
}

}  // namespace zizarer::test
