// SPDX-License-Identifier: MIT
// The owner's road to a file's preview and to a file type's menu through the
// real window in the test's own X server: scan a folder, open the inspector,
// preview a PDF and scroll its pages, close it with Escape; then right-click
// a File Types row and stage its largest file from the menu.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QMenu>
#include <QPainter>
#include <QPdfWriter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "ShownMainWindow.h"
#include "UiTestSupport.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerServices.h"
#include "model/explore/FileTypesModel.h"
#include "pages/common/StorageButton.h"
#include "pages/inspector/InspectorView.h"
#include "pages/inspector/QuickLookWindow.h"
#include "pages/map/FileTypeTable.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"

namespace zizarer {
namespace {

// Passes the same limit of 30000 to every wait in this test. Conditions may also assign a pointer
// while they test it, which several waits below use to hand back what they found.
bool waitFor(const std::function<bool()>& condition) { return uitest::waitFor(condition, 30000); }

// Matches the accessible name exactly and skips hidden buttons, so a button of the same name on a
// page that is not showing does not count. Null means not there yet, which lets a wait use the
// call as its condition.
StorageButton* visibleButton(QWidget* root, const QString& accessibleName) {
    for (auto* button : root->findChildren<StorageButton*>()) {
        if (button->accessibleName() == accessibleName && button->isVisible()) {
            return button;
        }
    }
    return nullptr;
}

// Painting begins on a page that already exists, so newPage() runs one time fewer than there are
// pages: 8 pages take 7 calls. The painter is declared after the writer and so is destroyed first,
// which ends the painting before the writer goes.
void writePdf(const QString& path, int pages) {
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        if (page > 0) {
            writer.newPage();
        }
        painter.fillRect(QRect(0, 0, painter.viewport().width(), painter.viewport().height() / 3), Qt::darkBlue);
    }
}

TEST(PreviewRoadUnderXvfb, PreviewAPdfThenAFileTypesMenu) {
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString root = QDir::homePath() + QStringLiteral("/preview-road");
    // Comes before the PDF because QPdfWriter creates no folders: the root has to exist by then.
    ASSERT_TRUE(uitest::writeFile(root + "/notes.txt", 300));
    writePdf(root + "/manual.pdf", 8);
    ASSERT_TRUE(uitest::writeFile(root + "/data/large.bin", 512 * 1024));

    HeadlessPlatform platform;
    ExplorerServices services = ExplorerServices::standard();
    services.startupCheck = true;
    ExplorerModel model(std::move(services), platform);
    MainWindow window(model);
    ASSERT_TRUE(showMainWindow(window));
    model.start(root.toStdString(), Workspace::explore, false, false, false);
    // Not being busy is not enough, since that can also hold with no scan at all; the node lookups
    // below need its result.
    ASSERT_TRUE(waitFor([&] { return model.scan() && !model.busy(); }));
    ASSERT_TRUE(waitFor([&] { return window.view()->mainRegion() == MainRegionContent::workspacePage; }));

    // The inspector of the PDF, and its Quick Look.
    StorageButton* inspectorButton = visibleButton(&window, QStringLiteral("Inspector"));
    ASSERT_NE(inspectorButton, nullptr);
    QTest::mouseClick(inspectorButton, Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return window.view()->isInspectorShown(); }));
    const int64_t pdf = uitest::nodeID(model, "manual.pdf");
    model.setSelected(pdf);
    auto* inspector = window.findChild<InspectorView*>();
    ASSERT_NE(inspector, nullptr);
    StorageButton* quickLook = nullptr;
    ASSERT_TRUE(waitFor([&] { return (quickLook = visibleButton(inspector, QStringLiteral("Quick Look"))); }));
    QTest::mouseClick(quickLook, Qt::LeftButton);
    QuickLookWindow* preview = inspector->previewWindow();
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(preview));
    // The kind and page count are read after loading has ended, as they describe the loaded
    // content.
    ASSERT_TRUE(waitFor([&] { return !preview->isLoading(); }));
    ASSERT_EQ(preview->content().kind, PreviewContent::Kind::pdf);
    EXPECT_EQ(preview->content().pageCount, 8);
    auto* pages = preview->findChild<QScrollArea*>();
    ASSERT_NE(pages, nullptr);
    // A maximum above 0 means the pages are taller than the viewport. Without that the wheel could
    // not move the value.
    ASSERT_TRUE(waitFor([&] { return pages->verticalScrollBar()->maximum() > 0; }));
    // The wheel scrolls the pages.
    const QPoint middle = pages->viewport()->rect().center();
    // Wheel angles count eighths of a degree, so -480 is 60 degrees, or four usual notches of 120.
    // The negative sign scrolls down, which raises the bar's value from 0.
    QWheelEvent wheel(middle, pages->viewport()->mapToGlobal(middle), QPoint(), QPoint(0, -480), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(pages->viewport(), &wheel);
    EXPECT_GT(pages->verticalScrollBar()->value(), 0);
    // The guarded pointer turns null when the window is destroyed, so the wait asks for more than
    // hiding. The plain pointer must not be used after that.
    QPointer<QuickLookWindow> open(preview);
    QTest::keyClick(preview, Qt::Key_Escape);
    ASSERT_TRUE(waitFor([&] { return open.isNull(); }));

    // File Types: a right click in the window on the first row opens its
    // largest file's menu, whose "Add to Cleanup" stages that file.
    model.setMode(MapMode::types);
    model.refreshFocus();
    FileTypeTable* table = nullptr;
    ASSERT_TRUE(waitFor([&] {
        for (auto* candidate : window.findChildren<FileTypeTable*>()) {
            // A hidden table leaves the pointer as it was, so the wait goes on until a visible one
            // turns up.
            table = candidate->isVisible() ? candidate : table;
        }
        return table && !model.feature<FileTypesModel>().rows().empty() && table->height() > 0;
    }));
    // A row without a largest file gives -1, which fails the comparison below instead of reading
    // an empty optional. The wait above has made sure that front() has a row.
    const int64_t largest = model.feature<FileTypesModel>().rows().front().largestID.value_or(-1);
    ASSERT_EQ(largest, uitest::nodeID(model, "large.bin"));
    // The point is 80 to the right and 20 down inside the table, mapped to window coordinates
    // because the click goes to the native window and Qt finds the widget under it.
    const QPoint row = table->mapTo(&window, QPoint(80, 20));
    QTest::mouseClick(window.windowHandle(), Qt::RightButton, Qt::NoModifier, row);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())); }));
    QAction* add = nullptr;
    for (QAction* action : menu->actions()) {
        // Keeps a match while later entries are passed over; without a match it stays null.
        add = uitest::entryText(action) == QStringLiteral("Add to Cleanup") ? action : add;
    }
    ASSERT_NE(add, nullptr);
    add->trigger();
    menu->close();
    ASSERT_TRUE(waitFor([&] { return model.staged().count(largest) == 1 && !model.busy(); }));
    model.waitForWorkers();
}

}  // namespace
}  // namespace zizarer
