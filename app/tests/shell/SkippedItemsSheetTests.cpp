// SPDX-License-Identifier: MIT
// The skipped-items details: every recorded place with its reason, shown as
// plain text and copied as the bytes on disk; and a path on the clipboard.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTest>

#include "ModelTestSupport.h"
#include "pages/common/StorageButton.h"
#include "shell/SidebarView.h"
#include "shell/SkippedItemsSheet.h"
#include "shell/WidgetPlatform.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

class SkippedDetails : public ModelTest {
protected:
    // A scan of /home/ana that recorded `places` and skipped more.
    void scanWith(std::vector<diskcore::ScanIncompleteEvidence> places) {
        TreeBuilder tree("/home/ana");
        tree.file(0, "notes.txt", 4096);
        tree.scan().skipped = static_cast<int64_t>(places.size()) + 2;
        tree.scan().incompleteEvidence = std::move(places);
        scanTo(tree.build());
        sidebar = std::make_unique<SidebarView>(model());
        sidebar->show();
    }
    StorageButton* button(SkippedItemsSheet* sheet, const QString& title) const {
        for (auto* candidate : sheet->findChildren<StorageButton*>()) {
            if (candidate->accessibleName() == title || candidate->text() == title) {
                return candidate;
            }
        }
        return nullptr;
    }

    std::unique_ptr<SidebarView> sidebar;
};

TEST_F(SkippedDetails, ListsEveryPlaceAsPlainTextAndCopiesItsRawPath) {
    std::vector<diskcore::ScanIncompleteEvidence> places = {
        {"/home/ana/.cache/dconf", "unreadable directory"},
        {"/home/ana/caf\xe9 photos", "unreadable directory"},
        {"/home/ana/<b>bold</b>", "excluded by folder settings"},
    };
    for (int i = 0; i < 20000; ++i) {
        places.push_back({"/home/ana/build/sandbox-" + std::to_string(i), "unreadable directory"});
    }
    scanWith(places);
    sidebar->showSkippedDetails();
    QPointer<SkippedItemsSheet> sheet = sidebar->skippedSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_TRUE(sheet->explanation().startsWith(QStringLiteral("20,005 entries were skipped.")));

    // One row per place, path and reason; no widget per row.
    const auto* rows = sheet->places();
    ASSERT_EQ(rows->rowCount(), 20003);
    ASSERT_EQ(rows->columnCount(), 2);
    EXPECT_EQ(sheet->list()->model(), rows);
    EXPECT_LT(sheet->findChildren<QLabel*>().size(), 20);
    EXPECT_EQ(rows->index(0, 0).data().toString(), QStringLiteral("/home/ana/.cache/dconf"));
    EXPECT_EQ(rows->index(0, 1).data().toString(), QStringLiteral("unreadable directory"));
    EXPECT_EQ(rows->index(1, 0).data().toString(), QStringLiteral("/home/ana/caf\uFFFD photos"));
    EXPECT_EQ(rows->index(1, 0).data(Qt::ToolTipRole).toString(), QStringLiteral("/home/ana/caf\uFFFD photos"));
    EXPECT_EQ(rows->index(1, 0).data(SkippedPlacesModel::RawPathRole).toByteArray(),
              QByteArray("/home/ana/caf\xe9 photos"));
    EXPECT_EQ(rows->index(2, 0).data().toString(), QStringLiteral("/home/ana/<b>bold</b>"));
    EXPECT_EQ(rows->index(2, 1).data().toString(), QStringLiteral("excluded by folder settings"));

    // "Copy Path" waits for a row, then copies the bytes on disk; the copy
    // key on the list does the same.
    StorageButton* copyPath = button(sheet, QStringLiteral("Copy Path"));
    ASSERT_NE(copyPath, nullptr);
    EXPECT_FALSE(copyPath->isEnabled());
    sheet->list()->setCurrentIndex(rows->index(1, 1));
    ASSERT_TRUE(copyPath->isEnabled());
    copyPath->click();
    EXPECT_EQ(platform.clipboard, "/home/ana/caf\xe9 photos");
    sheet->list()->setCurrentIndex(rows->index(20002, 0));
    sheet->list()->setFocus();
    QTest::keySequence(sheet->list(), QKeySequence::Copy);
    EXPECT_EQ(platform.clipboard, "/home/ana/build/sandbox-19999");

    // One sheet at a time; Done closes it.
    sidebar->showSkippedDetails();
    EXPECT_EQ(sidebar->skippedSheet(), sheet.data());
    button(sheet, QStringLiteral("Done"))->click();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
}

TEST_F(SkippedDetails, WithoutRecordedPlacesOnlyTheExplanation) {
    scanWith({});
    sidebar->showSkippedDetails();
    SkippedItemsSheet* sheet = sidebar->skippedSheet();
    ASSERT_NE(sheet, nullptr);
    EXPECT_EQ(sheet->places()->rowCount(), 0);
    EXPECT_FALSE(sheet->list()->isVisibleTo(sheet));
    EXPECT_FALSE(button(sheet, QStringLiteral("Copy Path"))->isVisibleTo(sheet));
    EXPECT_TRUE(sheet->explanation().startsWith(QStringLiteral("2 entries were skipped.")));
    sheet->accept();
}

// The clipboard form of a path keeps its bytes: the URL list carries them
// percent-encoded, the text is the path itself only when it is UTF-8.
TEST(PathClipboard, KeepsTheBytesOfEveryPath) {
    struct Case {
        std::string path;
        QString text;
        QByteArray uri;
    };
    const Case cases[] = {
        {"/home/ana/report.txt", QStringLiteral("/home/ana/report.txt"), "file:///home/ana/report.txt\r\n"},
        {"/home/ana/two words \xc3\xa9", QStringLiteral("/home/ana/two words \u00e9"),
         "file:///home/ana/two%20words%20%C3%A9\r\n"},
        {"/home/ana/caf\xe9.txt", QStringLiteral("file:///home/ana/caf%E9.txt"), "file:///home/ana/caf%E9.txt\r\n"},
        {"/tmp/100%\n", QStringLiteral("/tmp/100%\n"), "file:///tmp/100%25%0A\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::unique_ptr<QMimeData> data(pathMimeData(c.path));
        EXPECT_EQ(data->text(), c.text);
        EXPECT_EQ(data->data(QStringLiteral("text/uri-list")), c.uri);
        const QByteArray encoded = c.uri.mid(7, c.uri.size() - 9);
        EXPECT_EQ(QByteArray::fromPercentEncoding(encoded).toStdString(), c.path);
    }
    // The desktop's clipboard takes it whole.
    WidgetPlatform platform;
    platform.copyPathToClipboard("/home/ana/caf\xe9.txt");
    const QMimeData* held = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->data(QStringLiteral("text/uri-list")), QByteArray("file:///home/ana/caf%E9.txt\r\n"));
}

}  // namespace
}  // namespace zizarer::test
