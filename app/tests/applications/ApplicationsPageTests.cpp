// SPDX-License-Identifier: MIT
// The Applications page and the App Data card offscreen: the list's states,
// grouping and search, the rows' controls (block reasons, pointer, keyboard
// and context menu), the removal sheet's buttons, and the card's warnings,
// list height and detail.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "model/ExplorerPlatform.h"
#include "pages/appData/AppLeftoverReviewView.h"
#include "pages/applications/ApplicationCategoryHeader.h"
#include "pages/applications/ApplicationIcons.h"
#include "pages/applications/ApplicationRemovalSheet.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;

// Drives the real Applications page, its removal sheet and the leftover card through their
// widgets, and compares what they show with exact strings, sizes and states. The fixture builds a
// model on stubbed engines and hands it four made-up applications. A test then builds a view on
// that model, changes the view or the model, and calls settle() where the result needs it before
// reading back. Views are locals of the test body, so they are gone before the model is torn down.
// The two plain icon and browser-note tests and the card test need no model: they pass records
// straight in.
InstalledApplication entry(std::string name, std::string id, ApplicationKind kind, std::string category) {
    InstalledApplication app;
    app.name = std::move(name);
    app.id = std::move(id);
    app.kind = kind;
    app.category = std::move(category);
    // Both package identifiers are set whatever the kind, so the kind alone decides which removal
    // advice a row gives: "pkg" turns up in Chess's help, "org.example.Flat" in Flat's.
    app.flatpakID = "org.example.Flat";
    app.package = "pkg";
    return app;
}

// Holds one model per test and the helpers that turn the page's tree into comparable values. The
// helpers look items up afresh on each call, so they can be used again after the list was rebuilt
// or reordered.
class ApplicationsPage : public ::testing::Test {
protected:
    void SetUp() override {
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        auto& applications = services.engines.edit(InstalledApplicationsEngine{});
        // Discovery finds nothing, so the rows come from the inventory handed to showInventory()
        // and not from the machine that runs the tests.
        applications.discover = [](const diskcore::CancellationToken&) {
            return std::vector<InstalledApplication>{};
        };
        // Measuring gives no size, so a byte count seen on a row or in the summary comes from a
        // record that a test filled in itself.
        applications.measure = [](const InstalledApplication&, const diskcore::CancellationToken&) {
            return std::optional<int64_t>();
        };
        applications.running = [] { return diskcore::RunningApplications{}; };
        // Tool's path lies directly under this folder and Notes' path does not.
        // RemoveFollowsTheBlockReason relies on that: Tool may be reviewed, and Notes is told
        // about the Applications folder.
        applications.appImageDir = "/home/me/Applications";
        // A system that records last use; makeModel(false) one that does not.
        applications.lastUsed = [](const InstalledApplication& app) { return app.lastUsed; };
        // Kept so that makeModel() can build a second model in the same test from the same stubs.
        serviceTemplate = services;
        makeModel(true);
    }
    // Replaces the model, so no view on the old one may still be alive when this is called. The
    // old model's workers are waited for before it is destroyed; on the first call from SetUp
    // there is none yet.
    void makeModel(bool recordsLastUse) {
        if (model) {
            model->waitForWorkers();
            model.reset();
        }
        ExplorerServices services = serviceTemplate;
        // A null callback, as opposed to one that returns no date, is how the engine says that the
        // system keeps no record of use. The page then hides its last-used column.
        if (!recordsLastUse) {
            services.engines.edit(InstalledApplicationsEngine{}).lastUsed = nullptr;
        }
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        // The order matters to the tests: they index apps() and lists of sizes as Chess, Flat,
        // Tool, Notes, so Tool is index 2. Two apps share Games while the other categories have
        // one each, which exercises both "2 apps" and "1 app".
        model->feature<InstalledApplicationsModel>().showInventory(
            {entry("Chess", "/usr/share/applications/chess.desktop", ApplicationKind::debianPackage, "Games"),
             entry("Flat", "/var/lib/flatpak/app/org.example.Flat", ApplicationKind::flatpak, "Games"),
             entry("Tool", "/home/me/Applications/Tool.AppImage", ApplicationKind::appImage, "Utilities"),
             entry("Notes", "/home/me/.local/share/applications/notes.desktop", ApplicationKind::other,
                   "Uncategorized")},
            "4 apps found in standard application folders");
    }
    // Workers are waited for first, so that none is still running for the model when it is
    // destroyed.
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }
    // Null in two cases: there is no group at that index, or the top-level item carries no header
    // widget, as in the ungrouped list where the items are the apps themselves.
    static ApplicationCategoryHeader* header(ApplicationsView& page, int group) {
        auto* item = page.list()->topLevelItem(group);
        return item ? qobject_cast<ApplicationCategoryHeader*>(page.list()->itemWidget(item, 0)) : nullptr;
    }
    // Turns each top-level item into one string, so that a single comparison covers order, counts,
    // enabled state and expansion. A collapsed Games group reads "Games, 2 apps (collapsed)", a
    // header shown during a search ends in "(disabled)", and an item without a header is just
    // "row".
    static std::vector<QString> headers(ApplicationsView& page) {
        std::vector<QString> out;
        for (int i = 0; i < page.list()->topLevelItemCount(); ++i) {
            auto* h = header(page, i);
            out.push_back(h ? h->accessibleName() + (h->isEnabled() ? "" : " (disabled)") +
                                  (page.list()->topLevelItem(i)->isExpanded() ? "" : " (collapsed)")
                            : QStringLiteral("row"));
        }
        return out;
    }
    // Returns the first item whose first column starts with the name, or null if there is none.
    // The recursive flag is needed to reach apps below category headers. Names in the inventory
    // must not be prefixes of one another, or the wrong row could come back.
    QTreeWidgetItem* row(ApplicationsView& page, const QString& name) {
        for (auto* item : page.list()->findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive)) {
            return item;
        }
        return nullptr;
    }

    // The viewport point at the middle of `action` on `item`'s row.
    static QPoint centre(ApplicationsView& page, QTreeWidgetItem* item, ApplicationRowAction action) {
        // The frame comes from the delegate's layout of the row, so the page should be sized,
        // shown and settled before a click is aimed with this.
        return page.rows()
            ->control(page.list()->indexFromItem(item, ApplicationRowDelegate::kActionsColumn), action)
            .frame.center();
    }
    // Asks the delegate anew each time, so a second call after a model change shows the new
    // enabled state. The row has to exist: a name that is not listed gives a null item and so an
    // invalid index.
    ApplicationRowDelegate::Control control(ApplicationsView& page, const QString& name, ApplicationRowAction action) {
        return page.rows()->control(page.list()->indexFromItem(row(page, name), ApplicationRowDelegate::kActionsColumn),
                                    action);
    }

    // Stands in for the desktop: a reveal is noted as a path in order of arrival, and no file
    // manager opens during the tests.
    struct RevealRecorder : HeadlessPlatform {
        void reveal(const std::string& path) override { revealed.push_back(path); }
        std::vector<std::string> revealed;
    };
    // Declared before the model that is built on it. Members are destroyed in reverse order, so
    // the recorder outlives the model even if a test ends early.
    RevealRecorder platform;
    ExplorerServices serviceTemplate;
    std::unique_ptr<ExplorerModel> model;
};

TEST_F(ApplicationsPage, GroupsSearchAndEmptyStates) {
    ApplicationsView page(*model);
    page.show();
    settle();
    EXPECT_EQ(headers(page), (std::vector<QString>{"Games, 2 apps", "Utilities, 1 app", "Uncategorized, 1 app"}));
    // The spaces around the word and its lower case must not matter: "  tool " still finds Tool.
    // Categories without a match lose their header altogether, so only Utilities is left.
    page.searchField()->setText(QStringLiteral("  tool "));
    settle();
    EXPECT_EQ(headers(page), (std::vector<QString>{"Utilities, 1 app (disabled)"}));
    // With no match the list itself is hidden and the note takes its place, so the visibility of
    // both is checked.
    page.searchField()->setText(QStringLiteral("blender"));
    settle();
    EXPECT_FALSE(page.list()->isVisible());
    EXPECT_TRUE(page.emptyNote()->isVisible());
    EXPECT_TRUE(page.emptyNote()->text().startsWith(QStringLiteral("No matching applications")));
    // Clearing the search brings all apps back, and without grouping the four apps are themselves
    // the top-level items, hence 4 and not the 3 headers seen at the start.
    page.searchField()->clear();
    page.groupSwitch()->setChecked(false);
    settle();
    EXPECT_EQ(page.list()->topLevelItemCount(), 4) << "one flat list without headers";
}

// A category header collapses its rows; a search opens every group and
// disables the headers without forgetting what was collapsed; turning
// grouping off and on again keeps it too.
TEST_F(ApplicationsPage, CategoryHeadersCollapseAndSearchOpensThem) {
    ApplicationsView page(*model);
    page.groupSwitch()->setChecked(true);  // the stored setting is shared by the tests
    page.show();
    settle();
    ApplicationCategoryHeader* games = header(page, 0);
    ASSERT_NE(games, nullptr);
    EXPECT_EQ(games->toolTip(), QStringLiteral("Click to collapse this category. Categories come from app metadata."));
    // The header is a widget laid over a tree item, and the tree does not have to give the item
    // the widget's height. A mismatch would clip the header or leave a gap.
    EXPECT_EQ(games->sizeHint().height(), page.list()->visualItemRect(page.list()->topLevelItem(0)).height())
        << "the header row is as tall as its header";
    // After this click the header is fetched again with header(page, 0) instead of using the old
    // pointer, because an update of the list may replace the header widgets.
    games->click();
    settle();
    EXPECT_EQ(headers(page),
              (std::vector<QString>{"Games, 2 apps (collapsed)", "Utilities, 1 app", "Uncategorized, 1 app"}));
    EXPECT_EQ(header(page, 0)->toolTip(), QStringLiteral("Click to expand this category. Categories come from app metadata."));
    // The steps run on one page and build on each other: Games was collapsed before the first one
    // and no step collapses it again, so each "(collapsed)" below was remembered across a search
    // or a flat list. A search of blanks alone counts as no search, which is why "   " gives the
    // same groups as an empty field.
    struct Step {
        QString search;
        bool grouped;
        std::vector<QString> expected;
    } steps[] = {
        {"chess", true, {"Games, 1 app (disabled)"}},
        {"   ", true, {"Games, 2 apps (collapsed)", "Utilities, 1 app", "Uncategorized, 1 app"}},
        {"", false, {"row", "row", "row", "row"}},
        {"", true, {"Games, 2 apps (collapsed)", "Utilities, 1 app", "Uncategorized, 1 app"}},
    };
    for (const auto& step : steps) {
        page.groupSwitch()->setChecked(step.grouped);
        page.searchField()->setText(step.search);
        settle();
        EXPECT_EQ(headers(page), step.expected) << step.search.toStdString() << " " << step.grouped;
    }
    page.searchField()->setText(QStringLiteral("chess"));
    settle();
    EXPECT_EQ(header(page, 0)->toolTip(), QStringLiteral("Matching apps are expanded during search."));
    // There is no settle() before the next check, so the group has to be open again by the time
    // collapseItem() returns, not after a later pass of the event loop.
    page.list()->collapseItem(page.list()->topLevelItem(0));
    EXPECT_TRUE(page.list()->topLevelItem(0)->isExpanded()) << "a search keeps every match in view";
}

// The sort headers: a click on another key starts names from A and sizes
// from the largest; a click on the active one reverses; the help and the
// colour say which is active.
TEST_F(ApplicationsPage, SortHeadersChooseAndExplainTheOrder) {
    ApplicationsView page(*model);
    page.show();
    settle();
    auto& apps = model->feature<InstalledApplicationsModel>();
    // A known start is needed because the first click below must land on a key that is not active.
    // If size were already the key, that click would reverse the order instead of choosing largest
    // first.
    apps.setSort(ApplicationSort::name);
    apps.setAscending(true);
    // Each row starts from the state the previous one left. Column 2 is clicked twice: the first
    // click chooses size with ascending false, the second finds size active and flips it to true.
    // Name then starts ascending, while last used starts descending and is flipped by its second
    // click.
    struct Click {
        int column;
        ApplicationSort sort;
        bool ascending;
        const char* activeHelp;
    } clicks[] = {
        {2, ApplicationSort::size, false, "Largest first"},
        {2, ApplicationSort::size, true, "Smallest first"},
        {0, ApplicationSort::name, true, "A to Z"},
        {1, ApplicationSort::lastUsed, false, "Newest first"},
        {1, ApplicationSort::lastUsed, true, "Oldest first"},
    };
    // Indexed by column number, so the order has to match the columns of the list.
    const char* names[] = {"name", "last used", "size"};
    for (const auto& c : clicks) {
        // The header's signal is emitted directly, so the test does not depend on where the
        // sections lie on screen.
        emit page.list()->header()->sectionClicked(c.column);
        settle();
        EXPECT_EQ(apps.sort(), c.sort) << c.activeHelp;
        EXPECT_EQ(apps.ascending(), c.ascending) << c.activeHelp;
        // All three columns are checked after each click, not just the clicked one, so a help text
        // or colour left behind on the column that was active before is caught too.
        for (int column = 0; column < 3; ++column) {
            const QString expected =
                column == c.column
                    ? QString::fromUtf8(c.activeHelp) +
                          ". Click to reverse. When grouped, sorting applies within each category. Unknown values "
                          "stay last."
                    : QStringLiteral("Sort by ") + names[column] + ". Unknown values stay last.";
            EXPECT_EQ(page.sortHelp(column), expected) << c.activeHelp << " column " << column;
            EXPECT_EQ(page.list()->headerItem()->foreground(column).color(),
                      column == c.column ? Tints::mint() : Tints::secondaryText());
        }
        EXPECT_EQ(page.list()->header()->sortIndicatorSection(), c.column);
    }
}

// The columns in this system's words: "size" (no bundles here), and the
// last-use column only where the system records use; where it records none
// the column is left out rather than reading "Unknown" on every row.
TEST_F(ApplicationsPage, ColumnsFollowWhatTheSystemRecords) {
    for (bool records : {true, false}) {
        // Whether the system records use is fixed when a model is built, so each pass needs its
        // own. The page is declared inside the loop body and is therefore destroyed before the
        // next pass replaces the model under it.
        makeModel(records);
        ApplicationsView page(*model);
        page.resize(1000, 700);
        page.show();
        settle();
        QStringList shown;
        for (int column = 0; column < 3; ++column) {
            if (!page.list()->isColumnHidden(column)) {
                shown << page.list()->headerItem()->text(column);
            }
        }
        const QStringList expected = records ? QStringList{"application", "last used", "size"}
                                             : QStringList{"application", "size"};
        EXPECT_EQ(shown, expected) << records;
        auto* chess = row(page, QStringLiteral("Chess"));
        ASSERT_NE(chess, nullptr);
        // A hidden section has an empty rectangle and a shown one does not, so one comparison
        // covers both passes.
        EXPECT_EQ(page.list()->visualRect(page.list()->indexFromItem(chess, 1)).isEmpty(), !records)
            << "no room is kept for a hidden column";
    }
}

// The summary counts the whole inventory, each figure with the noun that
// agrees with it, and shows the pending and unavailable parts only when
// there are some.
TEST_F(ApplicationsPage, SummaryCountsAgreeAndShowOnlyWhatExists) {
    auto& apps = model->feature<InstalledApplicationsModel>();
    // A copy that the cases edit and hand back through showInventory(); editing it does not touch
    // the model by itself.
    auto inventory = apps.apps();
    ApplicationsView page(*model);
    page.resize(1000, 700);
    page.show();
    // Joins the texts of the labels that are not hidden, in the order findChildren() returns them,
    // so a part that should be left out shows up as an extra section in the comparison.
    // isVisibleTo() asks about the label's state within the page.
    auto visibleTexts = [&] {
        QStringList out;
        for (auto* label : page.summary()->findChildren<QLabel*>()) {
            if (label->isVisibleTo(&page)) {
                out << label->text();
            }
        }
        return out.join(QStringLiteral(" | "));
    };
    // Each pair stands for one of three states: bytes mean measured, no bytes with false means
    // pending, no bytes with true means unavailable. The second case has one measured, one pending
    // and two unavailable, which adds up to the 4 installed. In the third, 2000 + 3000 + 5000
    // bytes make 10 KB in decimal units, and with nothing pending that part disappears.
    struct Case {
        std::vector<std::pair<std::optional<int64_t>, bool>> sizes;  // bytes, unavailable
        const char* expected;
    } cases[] = {
        {{{std::nullopt, false}, {std::nullopt, false}, {std::nullopt, false}, {std::nullopt, false}},
         "4 installed | No app sizes measured | 4 pending | Support data excluded"},
        {{{2000, false}, {std::nullopt, true}, {std::nullopt, false}, {std::nullopt, true}},
         "4 installed | 2 KB from 1 measured app | 1 pending | 2 unavailable | Support data excluded"},
        {{{2000, false}, {3000, false}, {5000, false}, {std::nullopt, true}},
         "4 installed | 10 KB from 3 measured apps | 1 unavailable | Support data excluded"},
    };
    for (const auto& c : cases) {
        for (size_t i = 0; i < inventory.size(); ++i) {
            inventory[i].allocatedBytes = c.sizes[i].first;
            inventory[i].sizeUnavailable = c.sizes[i].second;
        }
        apps.showInventory(inventory, "");
        // Only Chess matches this search, yet the expected texts still speak of 4 installed: a
        // count taken from the filtered rows would fail here.
        page.searchField()->setText(QStringLiteral("chess"));
        settle();
        EXPECT_EQ(visibleTexts(), QString::fromUtf8(c.expected)) << "counts ignore the search";
    }
}

// Icons: the bytes an absolute Icon= gave, decoded; else the theme's name;
// else the placeholder. New bytes for the same app are a new icon.
TEST(ApplicationIcons, DecodedThemedOrPlaceholder) {
    // Encodes a small image of one colour to PNG in memory, so the test needs no image file. The
    // bytes travel in a std::string, which may hold zero bytes.
    auto png = [](QColor colour) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(colour);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes.toStdString();
    };
    struct Case {
        const char* what;
        std::string iconName;
        std::string iconData;
        bool placeholder;
    } cases[] = {
        {"decoded bytes", "/opt/tool/icon.png", png(Qt::red), false},
        {"bytes that are no image", "/opt/tool/broken.png", "not an image", true},
        {"an absolute path nobody read", "/opt/tool/unread.png", "", true},
        {"no Icon= at all", "", "", true},
        {"a name no theme has", "zizarer-no-such-icon-anywhere", "", true},
    };
    for (const auto& c : cases) {
        InstalledApplication app;
        // Each case gets its own id, so an icon kept for one case cannot answer for another.
        app.id = std::string("/apps/") + c.what;
        app.iconName = c.iconName;
        app.iconData = c.iconData;
        const QIcon icon = ApplicationIcons::icon(app);
        // Even the placeholder has to be a real icon, so callers can paint the result without a
        // check of their own.
        EXPECT_FALSE(icon.isNull()) << c.what;
        EXPECT_EQ(ApplicationIcons::isPlaceholder(icon), c.placeholder) << c.what;
    }
    InstalledApplication app;
    app.id = "/apps/refreshed";
    app.iconName = "/opt/tool/icon.png";
    app.iconData = png(Qt::red);
    // Equal cache keys mean the same QIcon content. The second request must hand back the kept
    // icon, and then, with id and name unchanged, different bytes must give another one. Keeping
    // icons by id alone would fail the last check.
    const qint64 before = ApplicationIcons::icon(app).cacheKey();
    EXPECT_EQ(ApplicationIcons::icon(app).cacheKey(), before) << "decoded once";
    app.iconData = png(Qt::blue);
    EXPECT_NE(ApplicationIcons::icon(app).cacheKey(), before) << "a refreshed inventory's new icon";
}

// Each kind's block reason reaches its row's remove control; only the
// AppImage may be reviewed, and not while another removal is prepared.
TEST_F(ApplicationsPage, RemoveFollowsTheBlockReason) {
    ApplicationsView page(*model);
    // Without grouping the apps are the top-level items, so no row is hidden in a collapsed
    // category and topLevelItem(0) further down is an app, not a header.
    page.groupSwitch()->setChecked(false);
    page.resize(1000, 600);
    page.show();
    settle();
    // One row per reason. The help of a locked control tells the owner what to do instead, with
    // the package or Flatpak name filled in; the one enabled control describes its action.
    struct Case {
        const char* name;
        bool enabled;
        const char* help;
    } cases[] = {
        {"Chess", false, "Installed by the Debian package pkg. Remove it with the package manager."},
        {"Flat", false, "Installed with Flatpak. Remove it with: flatpak uninstall org.example.Flat"},
        {"Notes", false, "Only AppImages in your Applications folder can be moved to the Trash."},
        {"Tool", true, "Review and remove Tool…"},
    };
    for (const auto& c : cases) {
        // Stops the test here, because the helpers below would otherwise work on a null item.
        ASSERT_NE(row(page, QString::fromUtf8(c.name)), nullptr) << c.name;
        const auto remove = control(page, QString::fromUtf8(c.name), ApplicationRowAction::remove);
        EXPECT_EQ(remove.enabled, c.enabled) << c.name;
        EXPECT_EQ(remove.help, QString::fromUtf8(c.help)) << c.name;
        EXPECT_EQ(remove.symbol, c.enabled ? QStringLiteral("trash") : QStringLiteral("lock")) << c.name;
        EXPECT_EQ(remove.accessibleName, QStringLiteral("Remove ") + QString::fromUtf8(c.name)) << c.name;
        const auto reveal = control(page, QString::fromUtf8(c.name), ApplicationRowAction::reveal);
        EXPECT_EQ(reveal.accessibleName, QStringLiteral("Reveal ") + QString::fromUtf8(c.name) +
                                             QStringLiteral(" in File Manager"));
        // The button widths are fixed numbers, 32 here and 80 for analyze, and do not depend on
        // the app or on whether its remove control is locked.
        EXPECT_EQ(reveal.frame.width(), 32);
        EXPECT_EQ(control(page, QString::fromUtf8(c.name), ApplicationRowAction::analyze).frame.width(), 80);
        // The row's menu offers the same removal under the same rule.
        std::unique_ptr<QMenu> menu(page.rowMenu(row(page, QString::fromUtf8(c.name))));
        // rowMenu() hands over a new menu that the caller owns. The two fatal checks protect the
        // indexing below: entry 0 is remove, entry 1 is reveal.
        ASSERT_NE(menu, nullptr);
        ASSERT_EQ(menu->actions().size(), 2);
        EXPECT_EQ(menu->actions()[0]->text(), QStringLiteral("Remove ") + QString::fromUtf8(c.name) + "…");
        EXPECT_EQ(menu->actions()[0]->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(menu->actions()[1]->text(), QStringLiteral("reveal in file manager"));
    }
    // A locked control does nothing when clicked; the open one prepares the
    // review, which then holds every remove control.
    auto& apps = model->feature<InstalledApplicationsModel>();
    // The click on a locked control must not reach the model at all, so the check is that no
    // removal has begun.
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {},
                      centre(page, row(page, QStringLiteral("Chess")), ApplicationRowAction::remove));
    EXPECT_FALSE(apps.removalBusy());
    // The click sets the app being prepared at once: the id is read without a settle(). Even
    // Tool's own control and menu entry are then locked, since one removal at a time holds all of
    // them.
    QTest::mouseClick(page.list()->viewport(), Qt::LeftButton, {},
                      centre(page, row(page, QStringLiteral("Tool")), ApplicationRowAction::remove));
    EXPECT_EQ(apps.preparingRemovalID().value_or(""), "/home/me/Applications/Tool.AppImage");
    EXPECT_FALSE(control(page, QStringLiteral("Tool"), ApplicationRowAction::remove).enabled);
    std::unique_ptr<QMenu> busy(page.rowMenu(row(page, QStringLiteral("Tool"))));
    EXPECT_FALSE(busy->actions()[0]->isEnabled());
    // Ends the prepared removal, so the test does not leave the model in the middle of a review.
    apps.cancelRemoval();
    EXPECT_EQ(page.rowMenu(page.list()->topLevelItem(0)) != nullptr, true) << "flat: every row is an app";
}

// Analyze and reveal from a row, by pointer and by keyboard: Right walks the
// current row's enabled controls, Left walks back and then leaves them to
// the list, Return presses the one in focus; Shift+F10 opens the row's menu.
TEST_F(ApplicationsPage, RowControlsAnswerPointerAndKeyboard) {
    ApplicationsView page(*model);
    page.groupSwitch()->setChecked(false);
    page.resize(1000, 600);
    page.show();
    settle();
    QWidget* viewport = page.list()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, {},
                      centre(page, row(page, QStringLiteral("Chess")), ApplicationRowAction::reveal));
    EXPECT_EQ(platform.revealed, std::vector<std::string>{"/usr/share/applications/chess.desktop"});
    // A press on one control and release on another runs neither.
    QTest::mousePress(viewport, Qt::LeftButton, {},
                      centre(page, row(page, QStringLiteral("Chess")), ApplicationRowAction::reveal));
    QTest::mouseRelease(viewport, Qt::LeftButton, {},
                        centre(page, row(page, QStringLiteral("Chess")), ApplicationRowAction::analyze));
    EXPECT_EQ(platform.revealed.size(), 1u);
    EXPECT_NE(model->workspace(), Workspace::explore);

    using A = ApplicationRowAction;
    // The controls are walked in the order analyze, reveal, remove. Three Rights on Tool end on
    // remove and a fourth stays there. On Chess the third Right stays on reveal, because the
    // locked remove is skipped. A Left from analyze leaves no control in focus.
    struct Case {
        const char* name;
        std::vector<int> keys;
        std::optional<A> focused;
    } cases[] = {
        {"Tool", {Qt::Key_Right}, A::analyze},
        {"Tool", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, A::remove},
        {"Tool", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, A::remove},
        {"Chess", {Qt::Key_Right, Qt::Key_Right, Qt::Key_Right}, A::reveal},  // its remove is locked
        {"Chess", {Qt::Key_Right, Qt::Key_Left}, std::nullopt},
    };
    // The list needs the focus before the keys are sent, as the walk through the controls is part
    // of its key handling.
    page.list()->setFocus();
    for (const auto& c : cases) {
        // Consecutive cases may name the same row. Making it current again changes nothing, so a
        // control in focus would carry over; two Lefts lead from reveal through analyze and out.
        page.list()->setCurrentItem(row(page, QString::fromUtf8(c.name)));
        QTest::keyClick(page.list(), Qt::Key_Left);  // leave any control first
        QTest::keyClick(page.list(), Qt::Key_Left);
        for (int key : c.keys) {
            QTest::keyClick(page.list(), static_cast<Qt::Key>(key));
        }
        EXPECT_EQ(page.rows()->focusedAction(), c.focused) << c.name << " after " << c.keys.size() << " keys";
    }
    // Another row drops the focus on the controls.
    page.list()->setCurrentItem(row(page, QStringLiteral("Tool")));
    EXPECT_EQ(page.rows()->focusedAction(), std::nullopt);

    page.list()->setCurrentItem(row(page, QStringLiteral("Flat")));
    // Two Rights reach reveal on Flat, and Return must then act like a click on it. Flat's path is
    // new to the recorder, so back() cannot be the entry from the earlier click on Chess.
    QTest::keyClick(page.list(), Qt::Key_Right);
    QTest::keyClick(page.list(), Qt::Key_Right);
    QTest::keyClick(page.list(), Qt::Key_Return);
    EXPECT_EQ(platform.revealed.back(), "/var/lib/flatpak/app/org.example.Flat");
    QTest::keyClick(page.list(), Qt::Key_F10, Qt::ShiftModifier);
    // The menu has to open without blocking. Had the page waited inside the key handler,
    // keyClick() would not have returned and this line would not be reached.
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(uitest::entryText(menu->actions().front()), QStringLiteral("Remove Flat…"));
    // An open popup takes the keyboard, so it is closed before more keys are sent to the list.
    menu->close();
    // The focus is still on reveal from before the menu. The first Left goes to analyze, the
    // second leaves the controls, and the Right enters them again at analyze, which Return then
    // presses.
    QTest::keyClick(page.list(), Qt::Key_Left);
    QTest::keyClick(page.list(), Qt::Key_Left);
    QTest::keyClick(page.list(), Qt::Key_Right);
    QTest::keyClick(page.list(), Qt::Key_Return);
    EXPECT_EQ(model->workspace(), Workspace::explore) << "analyze opens the storage explorer";
    EXPECT_EQ(model->storageSection(), StorageSection::explore);
}

// A change of the inventory that keeps the same apps (a size measured, so
// the order by size moves) refreshes the rows where they are: the owner's
// current row, selection and control in focus survive it, and the list
// shows the new order and sizes; a change of the apps themselves builds the
// list anew.
TEST_F(ApplicationsPage, ChangesKeepTheOwnersPlace) {
    auto& apps = model->feature<InstalledApplicationsModel>();
    // A copy in the inventory's own order. That order stays the same however the rows are sorted,
    // so the sizes below can be assigned by index.
    auto inventory = apps.apps();
    ApplicationsView page(*model);
    page.groupSwitch()->setChecked(false);
    page.resize(1000, 600);
    page.show();
    settle();
    page.list()->setFocus();
    // Sets up the place to be kept: Tool is current and its second control, reveal, is in focus.
    // Tool is chosen because the steps move it from the last row to the first and then to the
    // second.
    page.list()->setCurrentItem(row(page, QStringLiteral("Tool")));
    QTest::keyClick(page.list(), Qt::Key_Right);
    QTest::keyClick(page.list(), Qt::Key_Right);
    ASSERT_EQ(page.rows()->focusedAction(), ApplicationRowAction::reveal);
    // Reads the name from its own role and the size from column 2, so one string per row proves
    // both the order and the refreshed size.
    auto shownOrder = [&] {
        std::vector<QString> out;
        for (int i = 0; i < page.list()->topLevelItemCount(); ++i) {
            out.push_back(page.list()->topLevelItem(i)->data(0, kApplicationNameRole).toString() + " " +
                          page.list()->topLevelItem(i)->text(2));
        }
        return out;
    };
    // The test sets no sort and relies on the model starting by size, largest first, with unknown
    // sizes last and those by name. In the second step Tool's 1,000,000 bytes pass Flat's 8192, so
    // Tool goes to the top. Sizes are decimal and rounded: 8192 reads "8 KB".
    struct Step {
        const char* what;
        std::vector<std::optional<int64_t>> sizes;  // Chess, Flat, Tool, Notes
        std::vector<QString> order;
    } steps[] = {
        {"Flat measured", {std::nullopt, 8192, std::nullopt, std::nullopt},
         {"Flat 8 KB", "Chess Pending…", "Notes Pending…", "Tool Pending…"}},
        {"Tool measured, larger", {std::nullopt, 8192, 1'000'000, std::nullopt},
         {"Tool 1 MB", "Flat 8 KB", "Chess Pending…", "Notes Pending…"}},
        {"Chess measured, largest", {5'000'000, 8192, 1'000'000, std::nullopt},
         {"Chess 5 MB", "Tool 1 MB", "Flat 8 KB", "Notes Pending…"}},
    };
    for (const auto& step : steps) {
        for (size_t i = 0; i < inventory.size(); ++i) {
            inventory[i].allocatedBytes = step.sizes[i];
        }
        apps.showInventory(inventory, "4 apps found in standard application folders");
        settle();
        EXPECT_EQ(shownOrder(), step.order) << step.what;
        // A rebuilt list would often have no current item, so this check is fatal: the next line
        // reads through the pointer.
        ASSERT_NE(page.list()->currentItem(), nullptr) << step.what;
        EXPECT_EQ(page.list()->currentItem()->data(0, kApplicationNameRole).toString(), QStringLiteral("Tool"))
            << step.what;
        EXPECT_EQ(page.rows()->focusedAction(), ApplicationRowAction::reveal) << step.what;
    }
    // Another app: the list is built anew and still lists every app once.
    inventory.push_back(entry("Later", "/home/me/Applications/Later.AppImage", ApplicationKind::appImage, "Games"));
    apps.showInventory(inventory, "5 apps found in standard application folders");
    settle();
    EXPECT_EQ(page.list()->topLevelItemCount(), 5);
    EXPECT_NE(row(page, QStringLiteral("Later")), nullptr);
}

TEST_F(ApplicationsPage, SheetButtonsFollowTheReview) {
    // The plan is made by hand and put into the model with showRemovalReview(), so no removal is
    // really prepared and no such file has to exist.
    auto plan = std::make_shared<ApplicationRemovalPlan>();
    plan->path = "/home/me/Applications/Tool.AppImage";
    plan->allocatedBytes = 4096;
    auto& apps = model->feature<InstalledApplicationsModel>();
    ApplicationRemovalSheet sheet(*model);
    apps.showRemovalReview({QUuid::createUuid(), apps.apps()[2], plan});
    // Brings the sheet up to date with the review now in the model; the buttons and labels below
    // depend on it.
    sheet.follow();
    EXPECT_TRUE(sheet.moveButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isDefault()) << "a destructive step defaults to Cancel";
    bool sizeNamesTheAppImage = false;
    for (auto* label : sheet.findChildren<QLabel*>()) {
        // Collects over all labels with "or", since one label ending in " AppImage" is enough,
        // while the check after it has to hold for each label.
        sizeNamesTheAppImage |= label->text().endsWith(QStringLiteral(" AppImage"));
        EXPECT_FALSE(label->text().contains(QStringLiteral("bundle"))) << label->text().toStdString();
    }
    EXPECT_TRUE(sizeNamesTheAppImage);
    EXPECT_FALSE(sheet.browserNote()->isVisibleTo(&sheet)) << "Tool is no browser";
    // The same app and plan with another name in its list of names: the note depends on that list,
    // not on the display name, which is still Tool.
    InstalledApplication chrome = apps.apps()[2];
    chrome.names = {"Google Chrome"};
    apps.showRemovalReview({QUuid::createUuid(), chrome, plan});
    sheet.follow();
    EXPECT_TRUE(sheet.browserNote()->isVisibleTo(&sheet));
    // There is no follow() after this one, so the sheet has to pick up the error from the model's
    // change by itself. The review is still present, yet moving is no longer offered.
    apps.showRemovalReview({QUuid::createUuid(), apps.apps()[2], plan}, "Could not move Tool to Trash.");
    EXPECT_FALSE(sheet.moveButton()->isEnabled()) << "after a failure only Cancel goes on";
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    // Cancel has to clear both the review and the error, or the old message would still be there
    // for the next review.
    sheet.cancelButton()->click();
    EXPECT_FALSE(apps.removalReview());
    EXPECT_FALSE(apps.removalError());
}

// Google Chrome's AppImage, however it names itself, gets the note that its
// profile stays; no other application does.
TEST(ApplicationRemovalSheetNote, OnlyGoogleChromeGetsTheBrowserNote) {
    // Either the identifier or one of the names can be enough, and case and the kind of separator
    // do not matter: "Google Chrome", "google-chrome" and "Google_Chrome" all count. The word
    // Chrome alone is not enough, as Chrome Remote Desktop shows, and Chromium is another browser.
    // With no identifier and no names the answer is no.
    struct Case {
        std::optional<std::string> bundleID;
        std::vector<std::string> names;
        bool chrome;
    } cases[] = {
        {"com.google.Chrome", {"Chrome"}, true},
        {"google-chrome", {}, true},
        {std::nullopt, {"Google Chrome"}, true},
        {"appimagekit_3c2e-Google_Chrome", {"Browser", "google-chrome-stable"}, true},
        {"org.chromium.Chromium", {"Chromium", "chromium"}, false},
        {std::nullopt, {"Chrome Remote Desktop"}, false},
        {std::nullopt, {}, false},
    };
    for (const auto& c : cases) {
        InstalledApplication app;
        app.bundleID = c.bundleID;
        app.names = c.names;
        EXPECT_EQ(ApplicationRemovalSheet::isGoogleChrome(app), c.chrome) << ::testing::PrintToString(c.names);
    }
}

// The path is built from the name, so records need different names: the card tells them apart by
// path when it keeps its selection.
AppLeftoverRecord leftover(int64_t id, const std::string& name, AppLeftoverRecord::Status status) {
    AppLeftoverRecord record;
    record.id = id;
    record.name = name;
    record.path = "/home/me/.cache/" + name;
    record.category = "~/.cache";
    record.status = status;
    record.reason = "Reason of " + name + ".";
    record.evidence = {"Direct root in ~/.cache; filename metadata only."};
    record.allocatedUpperBound = 4096;
    return record;
}

// The card takes two callbacks instead of a model: one is told which record is inspected, the
// other which is sent to review. The test collects both in vectors, which are declared before the
// card and so outlive it.
TEST(AppLeftoverCard, WarningsListHeightAndDetail) {
    using Status = AppLeftoverRecord::Status;
    std::vector<AppLeftoverRecord> inspected, reviewed;
    AppLeftoverReviewView card([&](const AppLeftoverRecord& r) { inspected.push_back(r); },
                               [&](const AppLeftoverRecord& r) { reviewed.push_back(r); });
    card.show();
    // A row takes 64 pixels and the list stops growing at 280. Four rows give 4 × 64 = 256, five
    // would need 320 and are held at 280, and nine get the same; beyond that the list has to
    // scroll.
    struct Case {
        size_t records;
        int height;
    } heights[] = {{1, 64}, {4, 256}, {5, 280}, {9, 280}};
    for (const auto& c : heights) {
        AppLeftoverReviewResult result;
        for (size_t i = 0; i < c.records; ++i) {
            result.records.push_back(leftover(static_cast<int64_t>(i), "org.x.App" + std::to_string(i), Status::unidentified));
        }
        // The second argument says whether actions are allowed at the moment. It is false once
        // further down, to show the review button disabled.
        card.setResult(result, true);
        EXPECT_EQ(card.list()->height(), c.height) << c.records;
    }

    AppLeftoverReviewResult partial;
    partial.inventoryCompleteness = AppLeftoverInventory::Completeness::partial;
    partial.records = {leftover(1, "org.x.Kept", Status::protectedData)};
    card.setResult(partial, true);
    EXPECT_TRUE(card.referenceLine()->text().startsWith(QStringLiteral("App folders: partial · checked unknown")));
    EXPECT_EQ(card.coverageWarning()->text(),
              QStringLiteral("Reference coverage is insufficient. No absence-based candidates are offered."));
    // Opens the detail by path, as a click on the row would. The record is protected data, so the
    // detail has no review button.
    card.inspect(partial.records[0].path);
    EXPECT_FALSE(card.reviewButton()->isVisibleTo(&card)) << "only a candidate can be sent to review";

    // The inspected row is the selected one, whoever inspected it, and the
    // mark follows its path through a new result.
    AppLeftoverReviewResult three;
    three.records = {leftover(1, "org.x.A", Status::unidentified), leftover(2, "org.x.B", Status::protectedData),
                     leftover(3, "org.x.C", Status::unidentified)};
    auto selectedPaths = [&] {
        std::vector<std::string> out;
        // The row's tooltip is the full path, which identifies the record wherever it stands in
        // the list.
        for (auto* item : card.list()->selectedItems()) {
            out.push_back(item->toolTip().toStdString());
        }
        return out;
    };
    // The card still remembers org.x.Kept from the result before. None of the three new records
    // has that path, so no row may be marked.
    card.setResult(three, true);
    EXPECT_TRUE(selectedPaths().empty()) << "a path no record has marks nothing";
    card.inspect(three.records[1].path);
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{three.records[1].path});
    // Moves the inspected org.x.B from row 1 to row 0. A selection kept by row number would now
    // mark org.x.A.
    std::swap(three.records[0], three.records[1]);
    card.setResult(three, true);
    EXPECT_EQ(selectedPaths(), std::vector<std::string>{three.records[0].path});
    EXPECT_EQ(card.list()->currentRow(), 0);
    // Removes the inspected org.x.B itself, leaving A and C. The mark has to go and not slip to
    // the row that took its place.
    three.records.erase(three.records.begin());
    card.setResult(three, true);
    EXPECT_TRUE(selectedPaths().empty());
    EXPECT_FALSE(card.reviewButton()->isVisibleTo(&card)) << "no record: no detail";
    // Row 1 is now org.x.C. Only the current row is changed, as the arrow keys would do, and the
    // card has to treat that as an inspection.
    card.list()->setCurrentRow(1);
    EXPECT_EQ(card.inspectedPath(), three.records[1].path) << "the keyboard inspects too";

    // The one result in this test with a candidate. Absence can be judged, but only for Flatpak
    // data, so the card warns about the limit and still offers the record.
    AppLeftoverReviewResult flatpakOnly;
    flatpakOnly.absenceEvidenceAvailable = true;
    flatpakOnly.flatpakEvidenceOnly = true;
    flatpakOnly.records = {leftover(2, "org.x.Gone", Status::unattributedCandidate)};
    card.setResult(flatpakOnly, false);
    EXPECT_EQ(card.coverageWarning()->text(),
              QStringLiteral("Only Flatpak app data can be offered: other apps are not all identifiable."));
    card.inspect(flatpakOnly.records[0].path);
    EXPECT_TRUE(card.reviewButton()->isVisibleTo(&card));
    EXPECT_FALSE(card.reviewButton()->isEnabled()) << "disabled while the model is busy or loading";
    // The same result again, now with actions allowed. The inspected path is still listed, so the
    // detail stays open without a new inspect() and its button becomes usable.
    card.setResult(flatpakOnly, true);
    card.reviewButton()->click();
    // Fatal, because the next line reads the first element.
    ASSERT_EQ(reviewed.size(), 1u);
    EXPECT_EQ(reviewed[0].path, flatpakOnly.records[0].path);
}

// The Applications workspace's registered page is this view.
// The grouping is the model's: the switch stores it in the session's
// settings, and a page made later shows it.
TEST_F(ApplicationsPage, TheGroupingIsStoredThroughTheModel) {
    auto& apps = model->feature<InstalledApplicationsModel>();
    for (const bool grouped : {false, true}) {
        SCOPED_TRACE(grouped ? "grouped" : "one list");
        {
            ApplicationsView page(*model);
            // Set to the opposite first: setChecked() with the value a switch already has emits no
            // signal, and then nothing would be stored for this pass to check.
            page.groupSwitch()->setChecked(!grouped);
            page.groupSwitch()->setChecked(grouped);
            EXPECT_EQ(apps.groupsByCategory(), grouped);
            // Checks the stored value as well as the model's answer, so a model that kept the
            // choice only in memory would fail.
            EXPECT_EQ(model->services().defaults->boolValue(InstalledApplicationsModel::kGroupKey), grouped);
        }
        ApplicationsView later(*model);
        EXPECT_EQ(later.groupSwitch()->isChecked(), grouped);
    }
}

TEST_F(ApplicationsPage, TheWorkspacePageIsTheApplicationsView) {
    // Makes the page the way the workspace gets it, through the registration, instead of
    // constructing the view by name. The cast gives null for another type as well as for no page,
    // so a missing registration fails here too.
    const std::unique_ptr<QWidget> page = uitest::registeredPage(*model, Workspace::applications);
    EXPECT_NE(qobject_cast<ApplicationsView*>(page.get()), nullptr);
}

}  // namespace
}  // namespace zizarer
