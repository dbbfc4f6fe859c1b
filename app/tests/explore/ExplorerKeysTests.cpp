// SPDX-License-Identifier: MIT
// The explorer's keys and item menus offscreen on a real scan of a small
// tree: the list of every map mode and the map itself take the arrows,
// Return, Delete, the Menu key and Shift+F10; Backspace and Alt+Up go to the
// parent folder from the lists, the map, the filter field (which keeps its
// own Backspace) and the inspector; a right click on a row opens the item
// menu; Tab goes from the map to its list to the inspector.
#include <gtest/gtest.h>

#include <QApplication>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "model/explore/FileTypesModel.h"
#include "pages/common/StorageButton.h"
#include "pages/explore/StorageExplorePanel.h"
#include "pages/inspector/InspectorView.h"
#include "pages/map/DiskMapCanvas.h"
#include "pages/map/FileTypeTable.h"
#include "pages/map/MapItemList.h"
#include "shell/ExplorerView.h"
#include "shell/SidebarView.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;
using uitest::writeFile;

// Sends key presses and context menu events to the explorer's widgets and checks what they do to
// the shared ExplorerModel: its selection, its focused folder and its staged items. The fixture
// scans a small temporary tree, and show() brings model and panel back to the root before each
// mode is tried. Keys are sent after focusOn() has given the widget an active window and the
// focus. Menus are read through the active popup, so one has to be closed before the next is
// opened. The last test uses the whole main window to follow the Tab order.
QMenu* openMenu() { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }

// Separators are left out, so the result holds only entries that can be matched by their text.
QStringList entries(const QMenu* menu) {
    QStringList out;
    for (QAction* action : menu->actions()) {
        if (!action->isSeparator()) {
            out << uitest::entryText(action);
        }
    }
    return out;
}

// Does no harm when no menu is open, which lets show() and TearDown() call it without asking.
void closeMenu() {
    if (QMenu* menu = openMenu()) {
        menu->close();
    }
    settle();
}

class ExplorerKeysTest : public ::testing::Test {
protected:
    // The root gets three children: big (64 KiB and 16 KiB files), small and notes.txt. The sizes
    // make big the largest item and a.bin the largest file, and later waits count on exactly these
    // numbers of children.
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        writeFile(tree.path() + "/big/a.bin", 64 * 1024);
        writeFile(tree.path() + "/big/b.bin", 16 * 1024);
        writeFile(tree.path() + "/small/c.txt", 100);
        writeFile(tree.path() + "/notes.txt", 2000);
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->start(tree.path().toStdString(), Workspace::explore, false, false, false);
        // idOf() and node() read the finished scan, so no test may start before it exists and the
        // model is idle.
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }));
    }
    // The menu is closed while the model still exists, and the workers finish before the model is
    // destroyed.
    void TearDown() override {
        closeMenu();
        model->waitForWorkers();
        model.reset();
    }

    int64_t idOf(const std::string& name) const { return uitest::nodeID(*model, name); }
    // The id is used directly as an index into the scan's nodes with no range check, so it must
    // come from the current scan.
    const diskcore::DiskNode& node(int64_t id) const { return model->scan()->nodes[static_cast<size_t>(id)]; }

    // The panel at the root in `mode`, nothing selected or staged, once its
    // content shows.
    void show(StorageExplorePanel& panel, MapMode mode) {
        closeMenu();
        model->waitForWorkers();
        // Walks a copy of the staged set, because unstage() changes the original during the loop.
        for (int64_t id : NodeIDSet(model->staged())) {
            model->unstage(id);
        }
        model->setSearch("");
        model->open(node(0));
        model->setSelected(std::nullopt);
        model->setMode(mode);
        model->refreshFocus();
        // Three is the number of the root's children, so the wait ends only when the list for the
        // root, without a filter, has arrived.
        ASSERT_TRUE(waitFor([&] { return !model->busy() && model->visible().size() == 3; }));
        panel.resize(1000, 1000);
        panel.show();
        panel.activateWindow();
        settle();
    }
    // The keyboard focus in `widget` and its window active, as shortcuts
    // need (the offscreen platform gives neither back after a popup).
    bool focusOn(QWidget* widget) {
        widget->window()->activateWindow();
        widget->setFocus();
        // The result is returned so that the caller can stop the test; keys sent without focus
        // would check nothing useful.
        return waitFor([&] { return widget->hasFocus(); }, 2000);
    }

    QTemporaryDir tree;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    bool inspectorShown = false;
    // The panel reads and changes the inspector's state through these two callbacks, which here
    // reach only the flag above instead of a window.
    InspectorBinding binding{[this] { return inspectorShown; }, [this](bool shown) { inspectorShown = shown; }};
};

// Pairs a mode with the object name of the list it shows, by which the tests find the widget.
struct ListCase {
    MapMode mode;
    const char* list;
};

// Each mode's list, as the owner sees it under the map (or alone).
constexpr ListCase kLists[] = {
    {MapMode::folders, "folder-list"}, {MapMode::treemap, "map-items"}, {MapMode::sunburst, "map-items"},
    {MapMode::flame, "map-items"},     {MapMode::bubbles, "map-items"}, {MapMode::mindMap, "map-items"},
    {MapMode::top, "ranked-items"},
};

// One panel serves all the modes in turn, so show() has to undo what the previous pass staged,
// selected and opened.
TEST_F(ExplorerKeysTest, TheListOfEveryModeTakesTheFolderListKeys) {
    StorageExplorePanel panel(*model, binding);
    for (const ListCase& c : kLists) {
        SCOPED_TRACE(rawValue(c.mode));
        show(panel, c.mode);
        auto* list = panel.findChild<QListView*>(QString::fromLatin1(c.list));
        ASSERT_NE(list, nullptr);
        // The arrow checks step between rows 0 and 1, so two rows are the least that will do.
        ASSERT_TRUE(waitFor([&] { return list->isVisible() && list->model()->rowCount() >= 2; }));
        ASSERT_TRUE(focusOn(list));
        // Goes from a row to its node through the displayed name, which works because no two items
        // in the tree share one. It reads the list anew on each call, so the same row can give
        // another node once the list has changed.
        const auto rowNode = [&](int row) -> const diskcore::DiskNode& {
            const QString name = list->model()->index(row, 0).data().toString();
            return node(idOf(name.toStdString()));
        };

        // The arrows move the selection, and the model's selection the row.
        model->setSelected(rowNode(0).id);
        settle();
        QTest::keyClick(list, Qt::Key_Down);
        // Read right after the key, since the list passes its move to the model within the key
        // press. The other direction, from the model to the row, is read only after settle().
        EXPECT_EQ(model->selected(), rowNode(1).id);
        QTest::keyClick(list, Qt::Key_Up);
        EXPECT_EQ(model->selected(), rowNode(0).id);
        model->setSelected(rowNode(1).id);
        settle();
        EXPECT_EQ(list->currentIndex().row(), 1);
        model->setSelected(rowNode(0).id);
        settle();

        // The Menu key and Shift+F10 open the item menu of the selection.
        for (const QKeyCombination keys : {QKeyCombination(Qt::Key_Menu), Qt::ShiftModifier | Qt::Key_F10}) {
            // keyClick() takes key and modifiers apart, so the combination is split: Shift+F10
            // becomes F10 with the Shift modifier.
            QTest::keyClick(list, keys.key(), keys.keyboardModifiers());
            QMenu* menu = openMenu();
            ASSERT_NE(menu, nullptr) << keys.key();
            EXPECT_EQ(menu->objectName(), QStringLiteral("storage-item-menu"));
            EXPECT_TRUE(entries(menu).contains(QStringLiteral("Add to Cleanup"))) << entries(menu).join('|').toStdString();
            // Closed before the next combination, otherwise openMenu() could find this menu again
            // and the second key would prove nothing.
            closeMenu();
        }

        // Delete stages the selection.
        const int64_t first = rowNode(0).id;
        QTest::keyClick(list, Qt::Key_Delete);
        // Staging finishes later than the key press, so the test waits for both the entry and an
        // idle model.
        EXPECT_TRUE(waitFor([&] { return model->staged().count(first) == 1 && !model->busy(); }));

        // Return enters a folder; Backspace and Alt+Up come back up.
        const int64_t big = idOf("big");
        // A list that ranks files can have a file in row 0, and Return then has no folder to
        // enter. Opening big directly brings both branches to the same place for the checks that
        // follow.
        if (rowNode(0).isDirectory) {
            QTest::keyClick(list, Qt::Key_Return);
            EXPECT_EQ(model->focus(), big);
        } else {
            model->open(node(big));
        }
        // focus() changes at once but the folder's items arrive later; the two awaited are a.bin
        // and b.bin.
        ASSERT_TRUE(waitFor([&] { return model->visible().size() == 2; }));
        ASSERT_TRUE(focusOn(list));
        QTest::keyClick(list, Qt::Key_Backspace);
        EXPECT_EQ(model->focus(), 0);
        // Enters the folder a second time, because Backspace has already gone up and Alt+Up needs
        // a parent to go to.
        model->open(node(big));
        QTest::keyClick(list, Qt::Key_Up, Qt::AltModifier);
        EXPECT_EQ(model->focus(), 0);
    }
}

TEST_F(ExplorerKeysTest, TheMapTakesTheArrowsReturnDeleteAndItsMenuKey) {
    StorageExplorePanel panel(*model, binding);
    for (MapMode mode : {MapMode::treemap, MapMode::sunburst, MapMode::flame, MapMode::bubbles, MapMode::mindMap}) {
        SCOPED_TRACE(rawValue(mode));
        show(panel, mode);
        auto* canvas = panel.findChild<DiskMapCanvas*>();
        auto* items = panel.findChild<MapItemList*>(QStringLiteral("map-items"));
        ASSERT_TRUE(canvas && items);
        // Besides being visible, the canvas must have a point for the first item, which means that
        // its tiles have been laid out.
        ASSERT_TRUE(waitFor([&] { return canvas->isVisible() && canvas->pointOf(model->visible()[0].id); }));
        ASSERT_TRUE(focusOn(canvas));
        // A copy, because entering a folder replaces the model's list while the checks below still
        // compare with the root's items.
        const auto visible = model->visible();

        // The arrows step through the folder's items in the list's order,
        // and the list under the map follows.
        QTest::keyClick(canvas, Qt::Key_Right);
        // show() left nothing selected, so the first arrow picks item 0 rather than item 1.
        EXPECT_EQ(model->selected(), visible[0].id);
        QTest::keyClick(canvas, Qt::Key_Down);
        EXPECT_EQ(model->selected(), visible[1].id);
        settle();
        // The list takes over the model's selection only after settle(), unlike the model itself,
        // which is read at once.
        EXPECT_EQ(items->currentIndex().row(), 1);
        QTest::keyClick(canvas, Qt::Key_End);
        EXPECT_EQ(model->selected(), visible.back().id);
        QTest::keyClick(canvas, Qt::Key_Right);
        EXPECT_EQ(model->selected(), visible.back().id) << "the last item stays";
        QTest::keyClick(canvas, Qt::Key_Home);
        EXPECT_EQ(model->selected(), visible[0].id);
        QTest::keyClick(canvas, Qt::Key_Left);
        EXPECT_EQ(model->selected(), visible[0].id) << "the first item stays";

        // The Menu key opens the map's menu at the selected tile.
        QTest::keyClick(canvas, Qt::Key_Menu);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        // The arrows ended on the first item, a folder, so the menu must offer to open it.
        EXPECT_TRUE(entries(menu).contains(QStringLiteral("Open Folder"))) << entries(menu).join('|').toStdString();
        closeMenu();

        QTest::keyClick(canvas, Qt::Key_Delete);
        EXPECT_TRUE(waitFor([&] { return model->staged().count(visible[0].id) == 1 && !model->busy(); }));
        // Return enters only folders, so this has to hold before the key is sent. It does because
        // big, with 80 KiB, comes first.
        ASSERT_TRUE(visible[0].isDirectory);
        QTest::keyClick(canvas, Qt::Key_Return);
        EXPECT_EQ(model->focus(), visible[0].id);
        ASSERT_TRUE(focusOn(canvas));
        QTest::keyClick(canvas, Qt::Key_Backspace);
        EXPECT_EQ(model->focus(), 0);
    }
}

TEST_F(ExplorerKeysTest, ARightClickOnARowOpensTheItemMenu) {
    StorageExplorePanel panel(*model, binding);
    // Indexes 0, 1 and 6 pick one mode for each list name: folder-list, map-items and
    // ranked-items. Reordering kLists would change what is covered here.
    for (const ListCase& c : {kLists[0], kLists[1], kLists[6]}) {
        SCOPED_TRACE(rawValue(c.mode));
        show(panel, c.mode);
        auto* list = panel.findChild<QListView*>(QString::fromLatin1(c.list));
        ASSERT_TRUE(waitFor([&] { return list->isVisible() && list->model()->rowCount() >= 2; }));
        // The event the window system sends after a right press.
        const QPoint at = list->visualRect(list->model()->index(1, 0)).center();
        // The event carries the position twice, in viewport and in global coordinates, and goes to
        // the viewport because that is where an item view receives its mouse events.
        QContextMenuEvent click(QContextMenuEvent::Mouse, at, list->viewport()->mapToGlobal(at));
        QApplication::sendEvent(list->viewport(), &click);
        QMenu* menu = openMenu();
        ASSERT_NE(menu, nullptr);
        const QStringList shown = entries(menu);
        for (const char* entry : {"Inspect", "Reveal in File Manager", "Add to Cleanup"}) {
            EXPECT_TRUE(shown.contains(QString::fromLatin1(entry))) << entry << " in " << shown.join('|').toStdString();
        }
        const QString name = list->model()->index(1, 0).data().toString();
        // Relies on Inspect being the first entry. trigger() runs the action without closing the
        // popup, so the closeMenu() in show() or TearDown() does that.
        menu->actions().constFirst()->trigger();  // Inspect
        // The selection was cleared by show(), so row 1 can only have become selected through this
        // click and its menu.
        EXPECT_EQ(model->selected(), idOf(name.toStdString())) << "the menu is the clicked row's";
    }
}

// The File Types rows: a right click, and the Menu key on the row the arrows
// reached, open the item menu of the row's largest file (checked by what
// its "Add to Cleanup" stages).
TEST_F(ExplorerKeysTest, AFileTypeRowsMenuIsItsLargestFiles) {
    StorageExplorePanel panel(*model, binding);
    show(panel, MapMode::types);
    auto* table = panel.findChild<FileTypeTable*>();
    ASSERT_NE(table, nullptr);
    // The tree holds two extensions, .bin and .txt, hence two rows.
    ASSERT_TRUE(waitFor([&] { return table->isVisible() && model->feature<FileTypesModel>().rows().size() == 2; }));
    // Gives -1 both for a type without a row and for a row without a largest file, so the checks
    // below catch either.
    const auto largestOf = [&](const char* type) {
        for (const auto& row : model->feature<FileTypesModel>().rows()) {
            if (row.name == type) {
                return row.largestID.value_or(-1);
            }
        }
        return int64_t{-1};
    };
    ASSERT_EQ(largestOf(".bin"), idOf("a.bin"));
    const int64_t text = largestOf(".txt");  // notes.txt or c.txt: one block each
    ASSERT_GE(text, 0);
    // Finds the entry by its text, not its place, and closes the menu afterwards because trigger()
    // leaves it open.
    const auto addToCleanup = [&](QMenu* menu) {
        ASSERT_NE(menu, nullptr);
        EXPECT_EQ(menu->objectName(), QStringLiteral("storage-item-menu"));
        for (QAction* action : menu->actions()) {
            if (uitest::entryText(action) == QStringLiteral("Add to Cleanup")) {
                action->trigger();
            }
        }
        closeMenu();
    };

    const int txtRow = table->rowOf(text);
    ASSERT_GE(txtRow, 0);
    // Rows are taken to be 46 pixels high: row 1 gives y = 1 * 46 + 20 = 66, well inside its band
    // of 46 to 91. A change of row height has to be followed here.
    const QPoint at(60, txtRow * 46 + 20);
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, table->mapToGlobal(at));
    QApplication::sendEvent(table, &click);
    addToCleanup(openMenu());
    EXPECT_TRUE(waitFor([&] { return model->staged().count(text) == 1 && !model->busy(); }));
    // Exactly one staged item shows that the menu acted on the clicked row's file and on no other.
    EXPECT_EQ(model->staged().size(), 1u);

    // A right click below the rows opens nothing.
    const QPoint below(60, table->height() + 10);
    QContextMenuEvent outside(QContextMenuEvent::Mouse, below, table->mapToGlobal(below));
    // The point lies below the table, yet the event is delivered to the table itself, so it is the
    // table's own handler that must open nothing.
    QApplication::sendEvent(table, &outside);
    EXPECT_EQ(openMenu(), nullptr);

    ASSERT_TRUE(focusOn(table));
    QTest::keyClick(table, Qt::Key_Home);
    QTest::keyClick(table, Qt::Key_Down);
    const int64_t second = model->feature<FileTypesModel>().rows()[1].largestID.value_or(-1);
    // Selecting a type row selects that row's largest file in the model, so the expected id is
    // read from the rows and not written out.
    EXPECT_EQ(model->selected(), second);
    QTest::keyClick(table, Qt::Key_Up);
    const int64_t first = model->feature<FileTypesModel>().rows()[0].largestID.value_or(-1);
    // Stops the test if the arrows failed, because the Menu key acts on the row they reached.
    ASSERT_EQ(model->selected(), first);
    QTest::keyClick(table, Qt::Key_Menu);
    addToCleanup(openMenu());
    // Looks for this one id rather than a total, since the file staged by the right click is still
    // there.
    EXPECT_TRUE(waitFor([&] { return model->staged().count(first) == 1 && !model->busy(); }));
}

TEST_F(ExplorerKeysTest, BackspaceAndAltUpReachTheParentFromTheFieldAndTheInspector) {
    StorageExplorePanel panel(*model, binding);
    show(panel, MapMode::folders);
    const int64_t big = idOf("big");

    // The filter field keeps Backspace for its text; Alt+Up goes up.
    model->open(node(big));
    ASSERT_TRUE(focusOn(panel.filterField()));
    QTest::keyClicks(panel.filterField(), QStringLiteral("ab"));
    QTest::keyClick(panel.filterField(), Qt::Key_Backspace);
    // "ab" less one character leaves "a", and the folder must stay the same: the field used up the
    // key and did not pass it on as a move to the parent.
    EXPECT_EQ(panel.filterField()->text(), QStringLiteral("a"));
    EXPECT_EQ(model->focus(), big);
    QTest::keyClick(panel.filterField(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(model->focus(), 0);

    // At the root the keys do nothing.
    QTest::keyClick(panel.filterField(), Qt::Key_Up, Qt::AltModifier);
    EXPECT_EQ(model->focus(), 0);

    // The inspector's controls.
    InspectorView inspector(*model);
    inspector.resize(260, 700);
    inspector.show();
    model->open(node(big));
    model->setSelected(big);
    // The controls are looked for right after the selection changes, so the inspector is refreshed
    // now instead of on a later turn of the event loop.
    inspector.refreshNow();
    QWidget* control = nullptr;
    for (QWidget* child : inspector.findChildren<QWidget*>()) {
        // Keeps the first visible child that Tab can reach. The test is on one bit of the policy,
        // so StrongFocus passes as well as TabFocus while ClickFocus does not.
        if (!control && child->isVisible() && (child->focusPolicy() & Qt::TabFocus)) {
            control = child;
        }
    }
    ASSERT_NE(control, nullptr);
    inspector.activateWindow();
    ASSERT_TRUE(focusOn(control));
    QTest::keyClick(control, Qt::Key_Backspace);
    // The same Backspace that edited text in the filter field goes to the parent folder when a
    // control of the inspector has the focus.
    EXPECT_EQ(model->focus(), 0);
}

TEST_F(ExplorerKeysTest, TabGoesFromTheMapToItsListToTheInspector) {
    MainWindow window(*model);
    window.view()->setLaunchArguments({QStringLiteral("zizarer")});
    window.view()->setIntroductionSeen();
    model->setWorkspace(Workspace::explore);
    model->setMode(MapMode::treemap);
    model->refreshFocus();
    window.show();
    window.activateWindow();
    auto* canvas = window.findChild<DiskMapCanvas*>();
    ASSERT_TRUE(waitFor([&] { return canvas && canvas->isVisible() && !model->busy(); }));
    for (auto* button : window.findChildren<StorageButton*>()) {
        // Only the visible button is clicked, since a hidden one may carry the same accessible
        // name.
        if (button->accessibleName() == QStringLiteral("Inspector") && button->isVisible()) {
            QTest::mouseClick(button, Qt::LeftButton);
        }
    }
    ASSERT_TRUE(waitFor([&] { return window.view()->isInspectorShown(); }));
    model->setSelected(idOf("big"));
    settle(200);

    // Tab from the map, once round the window.
    ASSERT_TRUE(focusOn(canvas));
    auto* inspector = window.findChild<InspectorView*>();
    auto* sidebar = window.view()->sidebar();
    std::vector<QWidget*> order;
    // The focus is recorded after each press, so order[0] is the first widget past the map and the
    // map appears only when the round is complete. The limit of 80 ends the loop if the focus
    // never comes back.
    for (int i = 0; i < 80 && (order.empty() || order.back() != canvas); ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        order.push_back(QApplication::focusWidget());
    }
    // Gives -1 when nothing matches and skips entries where no widget had the focus. As the list
    // must be at 0 or later and each next part after the one before, a missing part fails its
    // comparison.
    auto firstIndex = [&](const std::function<bool(QWidget*)>& match) {
        const auto at = std::find_if(order.begin(), order.end(), [&](QWidget* w) { return w && match(w); });
        return at == order.end() ? -1 : static_cast<int>(at - order.begin());
    };
    const int list = firstIndex([](QWidget* w) { return w->objectName() == QStringLiteral("map-items"); });
    const int inInspector = firstIndex([&](QWidget* w) { return inspector->isAncestorOf(w); });
    const int inSidebar = firstIndex([&](QWidget* w) { return sidebar->isAncestorOf(w) || w == sidebar; });
    // Builds a readable trail of the focus order, which the trace below prints with a failed
    // check.
    QStringList names;
    for (QWidget* w : order) {
        names << (w ? w->metaObject()->className() + QStringLiteral(":") + w->objectName() + QStringLiteral(":") +
                          w->accessibleName()
                    : QStringLiteral("none"));
    }
    SCOPED_TRACE(names.join(QStringLiteral(" > ")).toStdString());
    EXPECT_GE(list, 0) << "the list under the map";
    EXPECT_GT(inInspector, list) << "the inspector after the list";
    EXPECT_GT(inSidebar, inInspector) << "the sidebar after the inspector";
    // Holds only if the loop ended by coming round, not by reaching its limit.
    EXPECT_EQ(order.back(), canvas) << "round to the map";
}

}  // namespace
}  // namespace zizarer
