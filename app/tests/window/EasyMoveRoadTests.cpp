// SPDX-License-Identifier: MIT
// Easy Move through the real window in the test's own X server: a scanned
// folder's item menu asks for the move, the sheet's review is acknowledged
// and confirmed, the history shows the record, and its restore (confirmed
// in a real message box) puts the folder back where it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/easyMove/EasyMoveView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using Phase = diskcore::EasyMoveRecord::Phase;

bool waitFor(const std::function<bool()>& condition, int milliseconds = 30000) {
    return uitest::waitFor(condition, milliseconds);
}

// The folder panel answered with the test's destination, as the owner would.
class ChosenFolderPlatform final : public WidgetPlatform {
public:
    // Must be set before a panel is asked for. Both overrides return it as a filled optional, so
    // the answer is never the empty optional, even while the string is empty.
    std::string folder;
    std::vector<std::string> panelTitles;  // the moves' own panels, as asked
    std::optional<std::string> chooseFolder() override { return folder; }
    // Only this override records the title, so a match in panelTitles also shows that the request
    // came this way and not through chooseFolder.
    std::optional<std::string> chooseFolderWith(const FolderPanelRequest& panel) override {
        panelTitles.push_back(panel.title);
        return folder;
    }
};

// Finds the first visible child of type T whose accessible name or "text" property equals the name
// exactly. A widget without a "text" property yields an empty string there and can still match by
// its accessible name. A null sheet gives null, so calls can be polled before the dialog exists.
template <typename T>
T* shown(QWidget* sheet, const QString& name) {
    if (!sheet) return nullptr;
    for (T* widget : sheet->findChildren<T*>()) {
        if (widget->isVisible() && (widget->accessibleName() == name || widget->property("text").toString() == name)) {
            return widget;
        }
    }
    return nullptr;
}

// A file that can't be opened gives "(missing)", which makes a failed comparison readable and
// distinct from an empty file.
QString fileText(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("(missing)");
}

TEST(EasyMoveRoadUnderXvfb, MoveAFolderFromItsMenuSeeItInTheHistoryAndRestoreIt) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString home = QDir::homePath();
    const QString source = home + "/Projects/renders";
    const QString destination = home + "/Archive";
    uitest::writeFile(source + "/frame-1.exr", 40 * 1024);
    // Puts the notes folder and an empty file in place first, because opening a QFile for writing
    // does not create missing folders.
    uitest::writeFile(source + "/notes/todo.txt", 0);
    {
        // The inner scope closes the file, which flushes its buffered text to disk before the scan
        // and the move read it.
        QFile notes(source + "/notes/todo.txt");
        ASSERT_TRUE(notes.open(QIODevice::WriteOnly));
        notes.write("render the last shot");
    }
    ASSERT_TRUE(QDir().mkpath(destination));

    ChosenFolderPlatform platform;
    platform.folder = destination.toStdString();
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.start((home + "/Projects").toStdString(), Workspace::explore, false, false, false);
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy() && !model.isScanning(); }));

    // Node ids are used as indexes into the scan's nodes. The starting value -1 means not found
    // and is caught by the assertion after the loop, before it could be cast to a huge unsigned
    // index.
    int64_t renders = -1;
    for (int64_t id = 0; id < static_cast<int64_t>(model.scan()->nodes.size()); ++id) {
        if (model.scan()->nodes[static_cast<size_t>(id)].name == "renders") renders = id;
    }
    ASSERT_GE(renders, 0);

    // The item menu's move asks for the folder, then the sheet shows the review.
    std::unique_ptr<QMenu> menu(
        makeStorageItemMenu(model, model.scan()->nodes[static_cast<size_t>(renders)], &window));
    QAction* move = nullptr;
    for (QAction* action : menu->actions()) {
        // The text must match in full, including the single ellipsis character, which is not three
        // dots.
        if (action->text() == QStringLiteral("Move to another drive…")) move = action;
    }
    ASSERT_TRUE(move);
    ASSERT_TRUE(move->isEnabled());
    // Triggers the action directly, so the menu is never popped up and no nested menu loop has to
    // be closed.
    move->trigger();
    QDialog* sheet = nullptr;
    // The sheet is fetched anew on each poll until it shows the confirm button. The same pointer
    // then serves the review, the history and the restore, so those steps rely on one dialog
    // staying open throughout.
    ASSERT_TRUE(waitFor([&] {
        sheet = window.view()->openSheet();
        return sheet && sheet->isVisible() && shown<QAbstractButton>(sheet, "Move and Leave Link");
    })) << model.feature<EasyMoveModel>().error().value_or("");
    // Comparing the whole vector proves that exactly one panel was asked for, as well as its
    // title.
    EXPECT_EQ(platform.panelTitles, std::vector<std::string>{"Choose where to move renders"});
    EXPECT_TRUE(shown<QLabel>(sheet, "Review move"));
    QAbstractButton* confirm = shown<QAbstractButton>(sheet, "Move and Leave Link");
    EXPECT_FALSE(confirm->isEnabled()) << "nothing moves before the review is acknowledged";
    auto* acknowledge = shown<QCheckBox>(sheet, "I have quit apps and stopped builds that may use this item.");
    ASSERT_TRUE(acknowledge);
    // Clicks near the left edge, where the box is drawn, because the centre of a wide check box
    // may lie outside the area that reacts.
    QTest::mouseClick(acknowledge, Qt::LeftButton, {}, QPoint(8, acknowledge->height() / 2));
    ASSERT_TRUE(waitFor([&] {
        // The button is found again on each poll, so the click below does not depend on the
        // pointer taken before the acknowledgement.
        confirm = shown<QAbstractButton>(sheet, "Move and Leave Link");
        return confirm && confirm->isEnabled();
    }));
    QTest::mouseClick(confirm, Qt::LeftButton);

    // The history shows the finished move; the old path is a link to it.
    QAbstractButton* restore = nullptr;
    // The restore button must be enabled and the model idle before the records and the disk are
    // examined, otherwise the checks below could see a move still under way.
    ASSERT_TRUE(waitFor([&] {
        restore = shown<QAbstractButton>(sheet, "Restore… renders");
        return restore && restore->isEnabled() && !model.feature<EasyMoveModel>().busy();
    })) << model.feature<EasyMoveModel>().error().value_or("");
    EXPECT_TRUE(shown<QLabel>(sheet, "Linked"));
    // An assertion rather than an expectation, because the next line reads the first record.
    ASSERT_EQ(model.feature<EasyMoveModel>().records().size(), 1u);
    EXPECT_EQ(model.feature<EasyMoveModel>().records()[0].phase, Phase::completed);
    // The link itself is examined here, and its target on the next line. The contents are then
    // read at the destination, 40 * 1024 = 40960 bytes for the frame, to show that the data really
    // went there.
    EXPECT_TRUE(QFileInfo(source).isSymLink());
    EXPECT_EQ(QFileInfo(source).symLinkTarget(), destination + "/renders");
    EXPECT_EQ(fileText(destination + "/renders/notes/todo.txt"), "render the last shot");
    EXPECT_EQ(QFileInfo(destination + "/renders/frame-1.exr").size(), 40 * 1024);

    // The restore asks first (Cancel by default), then brings the folder back.
    uitest::MessageBoxAnswer answer(QStringLiteral("Restore to Original Location"));
    // The answer object is created before this click so that it is in place when the message box
    // opens.
    QTest::mouseClick(restore, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !answer.asked.isEmpty(); }));
    EXPECT_EQ(answer.asked, QStringLiteral("Restore renders?"));
    EXPECT_EQ(answer.defaultButton, QStringLiteral("Cancel"));
    // The empty check comes before the first record is read because this runs on every poll. The
    // label is waited for too, as the sheet may show the new phase later than the model.
    ASSERT_TRUE(waitFor([&] {
        return !model.feature<EasyMoveModel>().busy() && !model.feature<EasyMoveModel>().records().empty() &&
               model.feature<EasyMoveModel>().records()[0].phase == Phase::restored && shown<QLabel>(sheet, "Restored");
    })) << model.feature<EasyMoveModel>().error().value_or("");
    EXPECT_FALSE(shown<QAbstractButton>(sheet, "Restore… renders")) << "a restored record offers no restore";
    EXPECT_FALSE(QFileInfo(source).isSymLink());
    // isDir follows links and would also be true for a link to a folder, so it proves a real
    // folder only together with the check above.
    EXPECT_TRUE(QFileInfo(source).isDir());
    EXPECT_EQ(fileText(source + "/notes/todo.txt"), "render the last shot");
    EXPECT_EQ(QFileInfo(source + "/frame-1.exr").size(), 40 * 1024);
    // Shows that the restore moved the folder back and left no copy at the destination.
    EXPECT_FALSE(QFileInfo::exists(destination + "/renders"));

    QTest::mouseClick(shown<QAbstractButton>(sheet, "Done"), Qt::LeftButton);
    // Closing is waited for, and the sheet pointer is not used after this.
    EXPECT_TRUE(waitFor([&] { return !window.view()->openSheet(); }));
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
