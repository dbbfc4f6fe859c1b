// SPDX-License-Identifier: MIT
// The conversation archive's road through the real window in the test's own
// X server: the owner opens the Archive section, chooses the destination in
// the real save dialog, the real larkspool packs and the archive is
// verified, the receipt shows, and after the acknowledgement and the
// confirmation the originals are in the test's own Trash ($XDG_DATA_HOME).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <fstream>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/aiSessions/AISessionsView.h"
#include "pages/aiSessions/ConversationArchiveView.h"
#include "shell/ExplorerView.h"
#include "shell/WidgetPlatform.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

// The road waits longer than a widget test: the window starts real programs.
bool waitFor(const std::function<bool()>& condition, int milliseconds = 60000) {
    return uitest::waitFor(condition, milliseconds);
}

// A Claude Code transcript of one prompt and one reply, modified at
// `modified` (Unix seconds).
QString writeTranscript(const QString& home, int index, time_t modified) {
    // The id serves as both file name and sessionId. Index 1 gives
    // .claude/projects/-w-road1/road1.jsonl with the session road1, so each index has a folder and
    // a session of its own.
    const QString id = QStringLiteral("road%1").arg(index);
    const QString path = home + QStringLiteral("/.claude/projects/-w-road%1/%2.jsonl").arg(index).arg(id);
    QDir().mkpath(QFileInfo(path).absolutePath());
    std::ofstream file(path.toStdString());
    // Two JSON lines, the reply pointing to the prompt through parentUuid "u1". The timestamps
    // inside are the same for every index, so only the file's modification time sets an old
    // transcript apart from a recent one.
    file << R"({"parentUuid":null,"cwd":"/w/road","sessionId":")" << id.toStdString()
         << R"(","uuid":"u1","timestamp":"2024-01-02T10:00:00.000Z","type":"user","message":{"role":"user","content":"tidy the parser"}})"
         << "\n"
         << R"({"parentUuid":"u1","cwd":"/w/road","sessionId":")" << id.toStdString()
         << R"(","uuid":"u2","timestamp":"2024-01-02T10:00:05.000Z","type":"assistant","message":{"role":"assistant","model":"m","content":[{"type":"text","text":"done"}]}})"
         << "\n";
    // Closed before the times are set: a write flushed later would move the modification time back
    // to now.
    file.close();
    // The first entry is the access time, the second the modification time, both in whole seconds.
    struct timespec times[2] = {{modified, 0}, {modified, 0}};
    ::utimensat(AT_FDCWD, path.toLocal8Bit().constData(), times, 0);
    return path;
}

// Scrolls the page to `widget` and clicks it where the owner would.
void click(QWidget* page, QWidget* widget, QPoint at = {}) {
    // Keeps a vertical margin of 40 pixels around the widget. A page without this scroll area is
    // clicked as it stands.
    if (auto* scroll = page->findChild<QScrollArea*>(QStringLiteral("archive-scroll"))) {
        scroll->ensureWidgetVisible(widget, 0, 40);
    }
    // Lets the scrolling and any pending layout take effect before the position is used.
    QApplication::processEvents();
    // isNull() is true for (0, 0), so leaving out `at` and passing the top left corner both click
    // the centre.
    QTest::mouseClick(widget, Qt::LeftButton, {}, at.isNull() ? widget->rect().center() : at);
}

// Finds a descendant by object name. T may be a base class such as QWidget when only visibility or
// the tooltip matters. The result is null when no child has both the name and the type, and most
// callers use it unchecked.
template <typename T>
T* named(QWidget* root, const char* name) {
    return root->findChild<T*>(QString::fromLatin1(name));
}

TEST(ArchiveRoadUnderXvfb, ExportVerifyReviewAndFindTheOriginalsInTheTrash) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    // Resolves symbolic links in the home path, because the destination built from it is later
    // compared as text with the path the page shows.
    const QString home = QDir(QDir::homePath()).canonicalPath();
    const QString dataHome = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
    // Without this variable the Trash paths checked at the end would start at the root folder.
    ASSERT_FALSE(dataHome.isEmpty());
    // Both times are noon UTC, one day apart. The third transcript is written as of now, so it
    // must stay out of the selection: two files are archived and one is left alone.
    const QString first = writeTranscript(home, 1, 1'704'196'800);   // 2024-01-02
    const QString second = writeTranscript(home, 2, 1'704'283'200);  // 2024-01-03
    const QString recent = writeTranscript(home, 3, ::time(nullptr));
    const QString destination = home + QStringLiteral("/Exports/Conversations.zip");
    QDir().mkpath(home + QStringLiteral("/Exports"));

    WidgetPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    window.view()->setLaunchArguments({QStringLiteral("zizarer")});
    window.view()->setIntroductionSeen();
    window.resize(1200, 900);
    window.show();
    // Clicks need a window that is really on the screen, so nothing is pressed before it is
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    // The AI Sessions workspace, then its Archive section.
    model.setWorkspace(Workspace::aiSessions);
    AISessionsView* sessions = nullptr;
    ASSERT_TRUE(waitFor([&] {
        sessions = window.findChild<AISessionsView*>();
        return sessions && sessions->isVisible();
    }));
    QPushButton* archiveSection = nullptr;
    for (auto* button : sessions->findChildren<QPushButton*>()) {
        if (button->accessibleName() == QStringLiteral("Archive")) {
            archiveSection = button;
        }
    }
    ASSERT_NE(archiveSection, nullptr);
    QTest::mouseClick(archiveSection, Qt::LeftButton);
    // The page has to exist as soon as the click returns. Only its visibility and the export
    // button may take longer.
    auto* page = window.findChild<ConversationArchiveView*>();
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(waitFor([&] { return page->isVisible() && page->exportEnabled(); }));
    // Only the end of the sentence is compared, since the amount before it is not fixed here. Two
    // of the three transcripts count, as road3 was modified just now.
    EXPECT_TRUE(QString::fromStdString(page->selectionSentence())
                    .endsWith(QStringLiteral(" across 2 transcript files will be read into one compact ZIP.")))
        << page->selectionSentence();

    // The save dialog: the owner types the destination and saves.
    QString proposed;
    // A modal dialog can hold the export click until it is closed, so the lines after the click
    // could not answer it. The timer is started first and fires inside the dialog's own event
    // loop, looking every 50 milliseconds.
    QTimer answer;
    answer.setInterval(50);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog) {
            return;
        }
        // Stopped before the dialog is answered, so that no further tick can answer it a second
        // time.
        answer.stop();
        // value(0) gives an empty string when nothing is selected, where an index would be out of
        // range. The name also tells the wait below that the dialog did appear.
        proposed = dialog->selectedFiles().value(0);
        dialog->selectFile(destination);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start();
    click(page, named<QPushButton>(page, "archive-export"));
    // busy() is false before the export starts as well as after it ends. The proposed name rules
    // out the first case, and completed() below then tells a finished archive from a failed one.
    ASSERT_TRUE(waitFor([&] { return !proposed.isEmpty() && !model.feature<ConversationArchiveModel>().busy(); }))
        << model.feature<ConversationArchiveModel>().status();
    EXPECT_TRUE(QFileInfo(proposed).fileName().startsWith(QStringLiteral("Conversations-before-")))
        << proposed.toStdString();

    // Ready, with its receipt.
    ASSERT_TRUE(model.feature<ConversationArchiveModel>().completed()) << model.feature<ConversationArchiveModel>().status();
    auto* status = named<QLabel>(page, "archive-status");
    EXPECT_EQ(status->text(), QStringLiteral("Archive verified. Review originals separately if you want to clean up."));
    EXPECT_TRUE(named<QWidget>(page, "archive-receipt")->isVisible());
    EXPECT_TRUE(named<QLabel>(page, "archive-counts")->text().startsWith(QStringLiteral("2 sessions · ")))
        << named<QLabel>(page, "archive-counts")->text().toStdString();
    EXPECT_EQ(named<QWidget>(page, "archive-file-name")->toolTip(), destination);
    EXPECT_TRUE(QFile::exists(destination));

    // The review: open it, acknowledge, and confirm in the real alert.
    click(page, named<QPushButton>(page, "archive-review-toggle"));
    auto* move = named<QPushButton>(page, "archive-move");
    // The move button passes through two gates: it is hidden until the review is opened, and
    // disabled until the owner has acknowledged.
    ASSERT_TRUE(waitFor([&] { return move->isVisible(); }));
    EXPECT_FALSE(move->isEnabled());
    auto* acknowledge = named<QCheckBox>(page, "archive-acknowledge");
    // The point lies 8 pixels from the left edge, on the check box's indicator. The centre of a
    // wide check box may fall beside its label, where a click does not count.
    click(page, acknowledge, QPoint(8, acknowledge->height() / 2));
    ASSERT_TRUE(model.feature<ConversationArchiveModel>().cleanupAcknowledged());
    ASSERT_TRUE(move->isEnabled());

    // Set up before the click for the same reason as the timer above: the alert is modal and has
    // to be answered while the click may still be waiting.
    uitest::MessageBoxAnswer confirm(QStringLiteral("Move Originals to Trash"));
    click(page, move);
    ASSERT_TRUE(waitFor([&] { return !confirm.asked.isEmpty() && !model.feature<ConversationArchiveModel>().busy(); }));
    EXPECT_EQ(confirm.asked, QStringLiteral("Move 2 original session files to Trash?"));
    EXPECT_EQ(status->text(), QStringLiteral("2 originals moved to Trash. Your verified archive is saved. Space is "
                                             "freed only when Trash is emptied."));
    EXPECT_FALSE(named<QWidget>(page, "archive-review")->isVisible());
    EXPECT_TRUE(named<QWidget>(page, "archive-trashed")->isVisible());

    // Only the two archived originals are gone. The recent transcript and the ZIP itself must
    // survive the cleanup.
    EXPECT_FALSE(QFile::exists(first));
    EXPECT_FALSE(QFile::exists(second));
    EXPECT_TRUE(QFile::exists(recent));
    EXPECT_TRUE(QFile::exists(destination));
    // The names are unchanged in the Trash, which holds as long as it has no other item called the
    // same.
    for (const char* name : {"road1.jsonl", "road2.jsonl"}) {
        EXPECT_TRUE(QFile::exists(dataHome + "/Trash/files/" + name)) << name;
        QFile info(dataHome + "/Trash/info/" + name + ".trashinfo");
        ASSERT_TRUE(info.open(QIODevice::ReadOnly)) << name;
        const QString text = QString::fromUtf8(info.readAll());
        EXPECT_TRUE(text.startsWith(QStringLiteral("[Trash Info]\n"))) << text.toStdString();
        // The line break in front makes sure that Path is a key at the start of a line, and the
        // slash that the original location is stored as an absolute path.
        EXPECT_TRUE(text.contains(QStringLiteral("\nPath=/"))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("DeletionDate="))) << text.toStdString();
    }
    // Archive work and the model's workers are both waited for while the window, the model and the
    // platform still exist.
    model.feature<ConversationArchiveModel>().waitForIdle();
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
