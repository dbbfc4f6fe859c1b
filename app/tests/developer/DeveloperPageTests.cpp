// SPDX-License-Identifier: MIT
// The Vorodozev Orivuver page offscreen over a real explorer model: the cuts
// of its lists, its states before a scan and while busy, the report card's
// box, filter and expanded row, the npx list and the cleaner review sheet.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <fstream>
#include <functional>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "diskcore/scan/DiskFormat.h"
#include "model/developer/DeveloperPageTexts.h"
#include "pages/common/SteppedPage.h"
#include "pages/common/StorageButton.h"
#include "pages/developer/DeveloperBreakdown.h"
#include "pages/developer/DeveloperReportView.h"
#include "pages/developer/DeveloperView.h"
#include "pages/developer/NpxCacheReviewView.h"
#include "pages/developer/PackageCacheCleanersView.h"

namespace zizarer {
namespace {

using C = DeveloperCategory;

// isVisibleTo asks whether a label would show if root were shown, so this also works on a part of
// the page by itself. Empty labels are left out, and the texts keep the order in which the widgets
// are found.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) {
            texts << label->text();
        }
    }
    return texts;
}

// Matches the whole text of a label. Text on buttons is not seen here; use buttonNamed for that.
bool shows(QWidget* root, const QString& text) {
    return shownTexts(root).contains(text);
}

// Goes by accessible name, not by the text on the button, and skips hidden ones, since a page may
// keep controls it does not show.
QList<StorageButton*> buttonsNamed(QWidget* root, const QString& name) {
    QList<StorageButton*> found;
    for (auto* b : root->findChildren<StorageButton*>()) {
        if (b->accessibleName() == name && b->isVisibleTo(root)) {
            found << b;
        }
    }
    return found;
}

// Returns null when no such button is shown, which the tests also use to check that one is absent.
StorageButton* buttonNamed(QWidget* root, const QString& name) {
    const auto found = buttonsNamed(root, name);
    return found.isEmpty() ? nullptr : found.front();
}

// Counts at any depth below root. Widgets that exist but are hidden are not counted, so a test for
// a widget that must not have been made needs findChild instead.
int visibleNamed(QWidget* root, const char* objectName) {
    int count = 0;
    for (auto* w : root->findChildren<QWidget*>(QString::fromLatin1(objectName))) {
        count += w->isVisibleTo(root) ? 1 : 0;
    }
    return count;
}

// Every widget under `root` in order, with its buttons' checked state.
// Whether the report's project box shows its horizontal scroll bar depends
// on the order its layouts run in under load, on a page built at once too,
// so that bar's state is left out.
QStringList widgetTree(QWidget* root) {
    return uitest::widgetTree(root, {.checked = true, .opaque = QStringLiteral("qt_scrollarea_hcontainer")});
}

// The controls under `root` that Tab reaches, in the order it reaches them.
QStringList tabOrder(QWidget* root) {
    // The focus chain is a ring and can pass through widgets outside root, hence the stop at root
    // and the isAncestorOf test. Each entry is object name, accessible name and button text joined
    // by slashes, such as "project-card/project0/" for a card without button text.
    QStringList names;
    for (QWidget* widget = root->nextInFocusChain(); widget && widget != root; widget = widget->nextInFocusChain()) {
        if (root->isAncestorOf(widget) && (widget->focusPolicy() & Qt::TabFocus)) {
            names << widget->objectName() + QLatin1Char('/') + widget->accessibleName() + QLatin1Char('/') +
                         (qobject_cast<QAbstractButton*>(widget) ? qobject_cast<QAbstractButton*>(widget)->text()
                                                                 : QString());
        }
    }
    return names;
}

// Holds one page per test, made on the first call of page(). A test can therefore bring the model
// into a state before the page is first shown, or change it afterwards and call refresh().
class DeveloperPageTest : public test::ModelTest {
protected:
    // Later calls return the same page without refreshing it. After changing the model, call
    // refresh() or wait for the texts to follow.
    DeveloperView& page() {
        if (!m_page) {
            m_page = std::make_unique<DeveloperView>(model());
            m_page->resize(1100, 900);
            m_page->show();
            refresh();
        }
        return *m_page;
    }
    // Uses m_page directly, so page() must have been called before. The first settle lets queued
    // changes arrive, refreshNow then brings the page up to date at once.
    void refresh() {
        uitest::settle(20);
        m_page->refreshNow();
        uitest::settle(20);  // widgets moved into a shown layout show on the next turn
    }
    // A scan of `roots` folders under a project, all of `category`.
    void publishRoots(C category, int roots) {
        // Folder i holds one file of 1000 - i bytes, so the roots are listed largest first and no
        // two sizes are equal. Two roots give 1000 + 999 = 1999 allocated bytes for the group.
        test::TreeBuilder tree(services.home);
        DeveloperGroup group;
        group.category = category;
        const int64_t project = tree.folder(0, "project");
        for (int i = 0; i < roots; ++i) {
            const int64_t id = tree.folder(project, "root" + std::to_string(i));
            tree.file(id, "f", 1000 - i);
            group.rootIDs.push_back(id);
            group.rootAllocatedBytes[id] = 1000 - i;
            group.allocatedBytes += 1000 - i;
        }
        // The tree goes in before the groups because the groups' ids refer to its folders.
        model().setScan(tree.build(), testSeam());
        test::editDeveloperReport(model(), [&](DeveloperReportContents& contents) {
            // Every category gets a group, empty except for the one asked for. Clearing first
            // makes a second call replace the groups instead of adding to them.
            contents.groups.clear();
            for (C c : diskcore::allDeveloperCategories) {
                DeveloperGroup g;
                g.category = c;
                contents.groups.push_back(c == category ? group : g);
            }
        });
    }
    // Fills the map and the report from the same findings, since a lookup by id prefers the map
    // and stale entries would hide the new report. The map is filled first because the report is
    // then moved into its shared pointer.
    void publishReport(DeveloperReport report) {
        test::editDeveloperReport(model(), [&](DeveloperReportContents& contents) {
            contents.findingsByID.clear();
            for (const auto& f : report.findings) {
                contents.findingsByID[f.id] = f;
            }
            contents.report = std::make_shared<const DeveloperReport>(std::move(report));
        });
    }
    // The page refers to the model, so it goes before the base class takes its parts down.
    ~DeveloperPageTest() override { m_page.reset(); }

    std::unique_ptr<DeveloperView> m_page;
};

TEST_F(DeveloperPageTest, BeforeAnyScanThePageStillStandsAndRescanDoesNothing) {
    DeveloperView& view = page();
    EXPECT_TRUE(shows(&view, QStringLiteral("total scanned · on disk")));
    EXPECT_TRUE(shows(&view, QStringLiteral("Rescan to measure growth")));
    EXPECT_EQ(visibleNamed(&view, "family-card"), 8);
    const QString zero = QString::fromStdString(diskcore::DiskFormat::bytes(0));
    // A lower bound, as zero can appear elsewhere on the page besides the eight cards.
    EXPECT_GE(shownTexts(&view).count(zero), 8);
    // The section has not been made at all, which is more than being hidden.
    EXPECT_EQ(view.findChild<QWidget*>(QStringLiteral("project-dependencies")), nullptr);
    auto* easy = view.findChild<StorageButton*>(QStringLiteral("easy-cleanup"));
    ASSERT_NE(easy, nullptr);
    EXPECT_EQ(easy->text(), QStringLiteral("Easy Cleanup…"));
    EXPECT_FALSE(easy->isEnabled());
    EXPECT_TRUE(shows(&view, QStringLiteral("Scan a folder to build the developer report.")));
    // With nothing scanned there is no folder to scan again, so the click must not reach the
    // scanner.
    QTest::mouseClick(buttonNamed(&view, QStringLiteral("Rescan")), Qt::LeftButton);
    uitest::settle(30);
    EXPECT_TRUE(scanner->calls.empty());
    // The breakdown starts closed. The same button opens it and changes its accessible name from
    // Show to Hide.
    EXPECT_FALSE(view.breakdown().isVisibleTo(&view));
    QTest::mouseClick(buttonNamed(&view, QStringLiteral("Show category breakdown")), Qt::LeftButton);
    EXPECT_TRUE(view.breakdown().isVisibleTo(&view));
    EXPECT_TRUE(shows(&view.breakdown(), QStringLiteral("No matches in this folder")));
    EXPECT_NE(buttonNamed(&view, QStringLiteral("Hide category breakdown")), nullptr);
}

TEST_F(DeveloperPageTest, BusyHoldsTheScanButtonsButNotTheDependencyRows) {
    diskcore::ProjectDependencyDiscovery found;
    // The path has a second "home" inside it. The home folder at its start alone turns into "~",
    // which the row's text below checks.
    found.paths = {services.home + "/src/home/app/node_modules"};
    model().feature<ProjectDependenciesModel>().setDiscovery({.value = found});
    // Set before the page is made, so the page has to come up with its buttons already held and
    // not just react to a change.
    model().setBusy(true, testSeam());
    DeveloperView& view = page();
    for (const char* name : {"Rescan", "Scan Home", "Scan Temp"}) {
        EXPECT_FALSE(buttonNamed(&view, QString::fromLatin1(name))->isEnabled()) << name;
    }
    auto rows = view.findChildren<StorageButton*>(QStringLiteral("dependency-row"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows.front()->isEnabled());
    EXPECT_EQ(rows.front()->text(), QStringLiteral("~/src/home/app/node_modules"));
    model().setBusy(false, testSeam());
}

TEST_F(DeveloperPageTest, DependencyListShowsEightThenAll) {
    const std::string home = services.home;
    struct Case {
        int paths;
        int rows;
        QString toggle;
    };
    // Eight rows is the cut: eight folders show in full without a toggle, nine show eight rows and
    // the toggle.
    const Case cases[] = {{8, 8, {}}, {9, 8, QStringLiteral("Show all 9 folders")}};
    for (const auto& c : cases) {
        diskcore::ProjectDependencyDiscovery found;
        for (int i = 0; i < c.paths; ++i) {
            found.paths.push_back("/srv/p" + std::to_string(i) + "/node_modules");
        }
        model().feature<ProjectDependenciesModel>().setDiscovery({.value = found});
        // Both cases run on the same page, so the second also checks that a new discovery adds the
        // toggle to a page already shown.
        DeveloperView& view = page();
        refresh();
        EXPECT_EQ(visibleNamed(&view, "dependency-row"), c.rows);
        auto* toggle = view.findChild<StorageButton*>(QStringLiteral("dependency-toggle"));
        // A missing toggle reads as an empty string, which equals the empty text in the first
        // case.
        EXPECT_EQ(toggle ? toggle->text() : QString(), c.toggle);
        if (toggle) {
            toggle->click();
            // Nine is the number of folders in the one case that has a toggle. The button is
            // looked up again afterwards because the rows, and the button with them, may have been
            // made anew.
            EXPECT_TRUE(uitest::waitFor([&] { return visibleNamed(&view, "dependency-row") == 9; }, 3000));
            EXPECT_EQ(view.findChild<StorageButton*>(QStringLiteral("dependency-toggle"))->text(),
                      QStringLiteral("Show fewer"));
        }
    }
}

TEST_F(DeveloperPageTest, PausedSearchOnlyForTheCacheRootWithAvoidedFolders) {
    // Both cases scan the cache root; what differs is whether folders are set to be avoided. With
    // them the search is paused and the section offers a project folder to scan instead; without
    // them neither is shown.
    const std::pair<bool, bool> cases[] = {{true, true}, {false, false}};
    for (const auto& [avoided, shown] : cases) {
        test::TreeBuilder tree(services.home + "/.cache");
        tree.file(0, "x", 10);
        model().setScan(tree.build(), testSeam());
        model().setPromptAvoidanceFolders(avoided ? std::vector<std::string>{services.home + "/Documents"}
                                                  : std::vector<std::string>{},
                                          testSeam());
        DeveloperView& view = page();
        refresh();
        auto* section = view.findChild<QWidget*>(QStringLiteral("project-dependencies"));
        // A section that was never made and one that is hidden both count as not shown.
        EXPECT_EQ(section != nullptr && section->isVisibleTo(&view), shown);
        EXPECT_EQ(buttonNamed(&view, QStringLiteral("Scan a Project Folder…")) != nullptr, shown);
    }
}

TEST_F(DeveloperPageTest, DetailsListThirtyRootsAndOnlyDependenciesStage) {
    struct Case {
        C category;
        int roots;
        int rows;
        QString caption;
        int stageButtons;
    };
    // Thirty matches fit without a caption; the 31st is cut and the caption names both numbers.
    // Build outputs offer no "Add to Cleanup" at all, while three node_modules folders have a
    // button each.
    const Case cases[] = {
        {C::buildOutputs, 30, 30, {}, 0},
        {C::buildOutputs, 31, 30, QStringLiteral("Showing the 30 largest of 31 matches."), 0},
        {C::nodeModules, 3, 3, {}, 3},
    };
    for (const auto& c : cases) {
        publishRoots(c.category, c.roots);
        DeveloperView& view = page();
        view.setShowsCategories(true);
        view.breakdown().setCategory(c.category);
        refresh();
        QWidget* details = &view.breakdown();
        EXPECT_EQ(visibleNamed(details, "detail-row"), c.rows);
        // value(0) gives an empty string when no text matches, which equals the empty caption of
        // the cases without one.
        EXPECT_EQ(shownTexts(details).filter(QStringLiteral("Showing the 30 largest")).value(0), c.caption);
        EXPECT_EQ(buttonsNamed(details, QStringLiteral("Add to Cleanup")).size(), c.stageButtons);
    }
}

// Evidence, consequence and confidence are the same for every finding, so rows differ by tool,
// category and project alone. The project is left out unless a test needs it.
DeveloperFinding findingOf(int64_t id, C category, std::string tool, std::optional<int64_t> project = {}) {
    DeveloperFinding f;
    f.id = id;
    f.category = category;
    f.tool = std::move(tool);
    f.projectID = project;
    f.evidence = "A lockfile sits beside it.";
    f.consequence = "Reinstall to restore.";
    f.confidence = "High";
    return f;
}

// Two findings of one tool and category read alike but for the name of
// their file, which each row of "Worth reviewing" shows (the path as its
// tool tip).
TEST_F(DeveloperPageTest, EachRowWorthReviewingNamesItsFile) {
    publishRoots(C::installers, 2);
    std::vector<int64_t> ids;
    // publishRoots returns no ids, so they are read back from the group it filled. They must be
    // folders of the scanned tree, or the rows could not show a name and a path.
    for (const auto& group : model().developerReport().groups()) {
        if (group.category == C::installers) {
            ids = group.rootIDs;
        }
    }
    ASSERT_EQ(ids.size(), 2u);
    DeveloperReport report;
    for (int64_t id : ids) {
        report.findings.push_back(findingOf(id, C::installers, "ISO image"));
    }
    publishReport(report);
    DeveloperView& view = page();
    refresh();
    QWidget* section = view.findChild<QWidget*>(QStringLiteral("worth-reviewing"));
    ASSERT_NE(section, nullptr);
    // Both rows carry the same title, so the name and tool tip below are what tells them apart.
    EXPECT_EQ(shownTexts(section).count(QStringLiteral("ISO image · Installer files")), 2);
    QStringList names, tips;
    for (QLabel* name : section->findChildren<QLabel*>(QStringLiteral("candidate-name"))) {
        if (name->isVisibleTo(section)) {
            names << name->text();
            tips << name->toolTip();
        }
    }
    EXPECT_EQ(names, (QStringList{QStringLiteral("root0"), QStringLiteral("root1")}));
    EXPECT_EQ(tips, (QStringList{QString::fromStdString(services.home + "/project/root0"),
                                 QString::fromStdString(services.home + "/project/root1")}));
}

TEST_F(DeveloperPageTest, ProjectBoxGrowsNinetyPointsAProjectUpToThreeHundred) {
    // The height is 90 per project, up to 300: three give 270, four would give 360 and stop at
    // 300. Forty projects also pass the separate cut of 30 cards.
    const std::pair<int, int> cases[] = {{1, 90}, {2, 180}, {3, 270}, {4, 300}, {40, 300}};
    for (const auto& [projects, height] : cases) {
        DeveloperReport report;
        for (int i = 0; i < projects; ++i) {
            DeveloperProject p;
            p.id = 100 + i;
            p.name = "project" + std::to_string(i);
            report.projects.push_back(p);
        }
        publishReport(report);
        DeveloperView& view = page();
        refresh();
        auto* box = view.report().findChild<QScrollArea*>(QStringLiteral("project-box"));
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->height(), height) << projects;
        // Counts hidden cards as well. The cases share one page, so cards left from the previous
        // report would show up in this number.
        EXPECT_EQ(view.report().findChildren<QWidget*>(QStringLiteral("project-card")).size(), std::min(projects, 30));
        EXPECT_EQ(shows(&view.report(), QStringLiteral("Showing the 30 largest projects.")), projects > 30);
    }
}

// The report card is built again on a turn of its own after the rest of
// the page: a new report reaching the page lists its projects, and only
// its, once the loop has turned, with no refresh asked; the rest of the
// page follows the same report.
TEST_F(DeveloperPageTest, TheReportCardFollowsANewReportOnItsOwn) {
    // Ids are given by position from 100, so in the next report the same id belongs to another
    // name. A card kept for its id must still take on the new name.
    const auto reportOf = [](std::vector<std::string> names) {
        DeveloperReport report;
        int64_t id = 100;
        for (auto& name : names) {
            DeveloperProject p;
            p.id = id++;
            p.name = std::move(name);
            report.projects.push_back(p);
        }
        return report;
    };
    publishReport(reportOf({"alpha", "beta", "gamma"}));
    DeveloperView& view = page();
    // Sorted, so this compares which projects have a card and not their order. Hidden cards are
    // included, which would reveal one left behind.
    const auto cards = [&] {
        QStringList names;
        for (QWidget* card : view.report().findChildren<QWidget*>(QStringLiteral("project-card"))) {
            names << card->accessibleName();
        }
        names.sort();
        return names;
    };
    ASSERT_EQ(cards(), (QStringList{"alpha", "beta", "gamma"}));
    const std::vector<std::vector<std::string>> next = {{"delta", "epsilon"}, {"zeta"}, {"alpha", "eta"}};
    for (const auto& names : next) {
        publishReport(reportOf(names));
        QStringList wanted;
        for (const auto& name : names) {
            wanted << QString::fromStdString(name);
        }
        wanted.sort();
        EXPECT_TRUE(uitest::waitFor([&] { return cards() == wanted; })) << cards().join(',').toStdString();
        // The first match could be a passing state. A second look after more turns of the loop
        // catches cards that are added or removed late.
        uitest::settle(20);
        EXPECT_EQ(cards(), wanted) << "one list, nothing of the report before";
    }
}

TEST_F(DeveloperPageTest, ToolFilterAndOneExpandedRow) {
    DeveloperReport report;
    report.findings = {findingOf(1, C::packageCaches, "npm cache", 9), findingOf(2, C::buildOutputs, "Cargo"),
                       findingOf(3, C::aiCaches, "Claude Code")};
    publishReport(report);
    DeveloperView& view = page();
    DeveloperReportView& card = view.report();
    card.setMode(DeveloperReportView::Mode::tools);
    // The filter ignores case and matches inside the name, so " code" finds "Claude Code". It does
    // not trim: " cargo" with its leading space finds nothing, since no tool has that space. An
    // empty filter shows all three.
    const std::pair<const char*, int> filters[] = {{"CARGO", 1}, {" code", 1}, {" cargo", 0}, {"", 3}};
    for (const auto& [filter, rows] : filters) {
        card.filterField()->setText(QString::fromUtf8(filter));
        uitest::settle(20);
        EXPECT_EQ(visibleNamed(&card, "finding-row"), rows) << "filter '" << filter << "'";
        // The note is expected exactly when no row is left, so it must also go away again for the
        // empty filter.
        EXPECT_EQ(shows(&card, QStringLiteral("No findings match this tool filter.")), rows == 0);
    }
    // Looked up again for every click, as expanding a row may make the rows anew and leave old
    // pointers dangling.
    const auto headers = [&] { return card.findChildren<QAbstractButton*>(QStringLiteral("finding-header")); };
    // The rows follow a click on a later turn: a loaded machine may take
    // longer than a settle to get there.
    const auto detailsShown = [&](int count) {
        return uitest::waitFor([&] { return visibleNamed(&card, "finding-detail") == count; });
    };
    QTest::mouseClick(headers().at(0), Qt::LeftButton);
    uitest::settle(30);
    EXPECT_EQ(card.expandedFindingID(), 1);
    QTest::mouseClick(headers().at(1), Qt::LeftButton);
    uitest::settle(30);
    EXPECT_EQ(card.expandedFindingID(), 2) << "expanding a row collapses the one before";
    EXPECT_TRUE(detailsShown(1));
    // Waits once more and counts again, so that a second detail opening late would be noticed.
    uitest::settle(30);
    EXPECT_EQ(visibleNamed(&card, "finding-detail"), 1);
    // A click on the row that is already open closes it and leaves no row expanded.
    QTest::mouseClick(headers().at(1), Qt::LeftButton);
    uitest::settle(30);
    EXPECT_EQ(card.expandedFindingID(), std::nullopt);
    EXPECT_TRUE(detailsShown(0));
}

TEST_F(DeveloperPageTest, NpxListShowsTenThenAll) {
    const std::string root = services.home + "/.npm/_npx";
    // Ten entries show in full without a button, eleven show ten and the button.
    const std::pair<int, QString> cases[] = {{10, {}}, {11, QStringLiteral("Show all 11 entries")}};
    for (const auto& [count, toggle] : cases) {
        // The two scans get different dates, 1010 and 1011 seconds, besides their different number
        // of entries.
        test::TreeBuilder tree(root, diskcore::Date{1000.0 + count});
        for (int i = 0; i < count; ++i) {
            tree.folder(0, "entry" + std::to_string(i));
        }
        model().setScan(tree.build(), testSeam());
        DeveloperView& view = page();
        // The entries are read in the background after the scan is set, so the page is refreshed
        // once that is over.
        ASSERT_TRUE(uitest::waitFor([&] { return !model().feature<NpxCacheModel>().entries().loading; }));
        refresh();
        NpxCacheReviewView& npx = view.npx();
        EXPECT_EQ(visibleNamed(&npx, "npx-entry"), std::min(count, 10));
        auto* button = npx.findChild<StorageButton*>(QStringLiteral("npx-show-all"));
        EXPECT_EQ(button ? button->text() : QString(), toggle);
        // The folders are empty, so each row shown reports missing metadata. The count equals the
        // rows on screen, not the entries found.
        EXPECT_EQ(shownTexts(&npx).count(QStringLiteral("Package metadata unavailable")), std::min(count, 10));
        if (button) {
            button->click();
            EXPECT_TRUE(uitest::waitFor([&] { return visibleNamed(&npx, "npx-entry") == 11; }, 3000));
            EXPECT_EQ(npx.findChild<StorageButton*>(QStringLiteral("npx-show-all"))->text(),
                      QStringLiteral("Show fewer entries"));
        }
    }
}

TEST_F(DeveloperPageTest, CleanerReviewNamesTheGuardAndStartsUnacknowledged) {
    const std::string bin = temp.make("home/.local/bin");
    const std::string cache = temp.make("home/.npm");
    std::ofstream(bin + "/npm") << "#!/bin/sh\n[ \"$1\" = config ] && echo '" << cache << "'\nexit 0\n";
    ::chmod((bin + "/npm").c_str(), 0755);
    // Accepts executables in the test's own folder alone, so tools installed on the machine can't
    // change the outcome. rfind with position 0 is a test for "starts with".
    services.isExecutableFile = [bin](const std::string& path) { return path.rfind(bin + "/", 0) == 0 && ::access(path.c_str(), X_OK) == 0; };
    DeveloperView& view = page();
    // The page comes first because showing it asks for the locations. An empty list with loading
    // off can simply mean that the search has not begun, so both are checked.
    ASSERT_TRUE(uitest::waitFor([&] {
        return !model().feature<PackageCachesModel>().locations().loading && !model().feature<PackageCachesModel>().locations().value.empty();
    }));
    refresh();
    PackageCacheCleanersView& cleaners = view.cleaners();
    // npm is the one tool found; the other five are shown as missing and their review buttons stay
    // off.
    EXPECT_EQ(shownTexts(&cleaners).count(QStringLiteral("Tool not found in standard locations or PATH")), 5);
    EXPECT_FALSE(buttonNamed(&cleaners, QStringLiteral("Review Homebrew"))->isEnabled());
    EXPECT_TRUE(buttonNamed(&cleaners, QStringLiteral("Review npm"))->isEnabled());

    auto* sheet = cleaners.openReview(PackageCacheTool::Kind::npm);
    ASSERT_NE(sheet, nullptr);
    EXPECT_FALSE(sheet->runButton()->isEnabled()) << "not acknowledged yet";
    sheet->acknowledgement()->setChecked(true);
    EXPECT_TRUE(sheet->runButton()->isEnabled());
    // A staged item blocks the run even though the box is ticked, and the sheet gives the reason.
    // It follows the model while open.
    model().setStaged({0}, testSeam());
    uitest::settle(20);
    EXPECT_FALSE(sheet->runButton()->isEnabled());
    EXPECT_EQ(sheet->blocker(), QStringLiteral("Items are waiting in the cleanup review; review or clear them first."));
    sheet->reject();
    uitest::settle(20);
    // Opened again, the sheet asks for the acknowledgement anew: a tick from a cancelled review
    // does not carry over.
    auto* again = cleaners.openReview(PackageCacheTool::Kind::npm);
    EXPECT_FALSE(again->acknowledgement()->isChecked());
    again->reject();
    model().setStaged({}, testSeam());
}

// A scan with two projects, three findings worth reviewing, npm found among
// the package managers and the npx cache read, so that every section of the
// page has rows and controls, and nothing the page asks for at its showing
// is still loading.
class SteppedDeveloperPageTest : public DeveloperPageTest {
protected:
    void SetUp() override {
        const std::string bin = temp.make("home/.local/bin");
        const std::string cache = temp.make("home/.npm");
        std::ofstream(bin + "/npm") << "#!/bin/sh\n[ \"$1\" = config ] && echo '" << cache << "'\nexit 0\n";
        ::chmod((bin + "/npm").c_str(), 0755);
        services.isExecutableFile = [bin](const std::string& path) {
            return path.rfind(bin + "/", 0) == 0 && ::access(path.c_str(), X_OK) == 0;
        };
        publishRoots(C::packageCaches, 3);
        DeveloperReport report;
        report.findings = {findingOf(1, C::packageCaches, "npm cache", 9), findingOf(2, C::buildOutputs, "Cargo"),
                           findingOf(3, C::aiCaches, "Claude Code")};
        for (int i = 0; i < 2; ++i) {
            DeveloperProject project;
            project.id = 100 + i;
            project.name = "project" + std::to_string(i);
            // The first project lists finding 1 and the second finding 2. Finding 3 belongs to no
            // project, so it appears outside the project cards alone.
            project.findingIDs = {1 + i};
            report.projects.push_back(project);
        }
        publishReport(report);
        // Loaded and waited for before any page exists. If these results arrived while a test ran,
        // two pages built at different times would differ for that reason alone.
        model().feature<NpxCacheModel>().load();
        model().feature<PackageCachesModel>().refresh();
        ASSERT_TRUE(uitest::waitFor([&] {
            const auto& locations = model().feature<PackageCachesModel>().locations();
            return !locations.loading && !locations.value.empty() && !model().feature<NpxCacheModel>().entries().loading;
        }));
    }
    // A page as the window makes it to show at once.
    static std::unique_ptr<DeveloperView> madeToShow(ExplorerModel& model) {
        // The scope has to be alive while the constructor runs: it is what makes the page leave
        // its steps for later. A page made without it, as in builtAtOnce, is built whole.
        const SteppedPage::ShowingScope showing;
        return std::make_unique<DeveloperView>(model);
    }
    // Every page compared gets the same size, so that differences in layout do not come from the
    // window.
    static void show(DeveloperView& view) {
        view.resize(1100, 900);
        view.show();
    }
    // The page built at once and shown, with what a change made after its
    // showing did to it.
    static std::string lines(const QStringList& list) { return list.join(QLatin1Char('\n')).toStdString(); }
    // The reference for the other tests: widget tree first, Tab order second, as text. The change
    // is applied after the page has settled on screen. It acts on the shared model and stays in
    // force after the page is gone.
    std::pair<std::string, std::string> builtAtOnce(const std::function<void()>& change) {
        DeveloperView view(model());
        show(view);
        uitest::settle(20);
        if (change) {
            change();
        }
        uitest::settle(200);
        return {lines(widgetTree(&view)), lines(tabOrder(&view))};
    }
    // Direct children only, as the project box further down is a scroll area too.
    static QScrollArea* scrollArea(DeveloperView& view) {
        return view.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    }
};

// Shown before its steps ran (the window's way), after some, after all, or
// finished first, and with a change of the model between its steps, the page
// ends as one built at once: the same widgets, texts, selection and Tab
// order, and its scroll area back as it is on a page built at once.
TEST_F(SteppedDeveloperPageTest, BuiltInStepsItEndsAsThePageBuiltAtOnce) {
    const auto stage = [this] { model().setStaged({1}, testSeam()); };
    const auto [tree, order] = builtAtOnce(nullptr);
    const auto [changedTree, changedOrder] = builtAtOnce(stage);
    // Guards against comparing two pages that are equally bare: the reference must reach a project
    // card with Tab.
    ASSERT_NE(order.find("project-card/project0/"), std::string::npos) << order;
    // Staging has to leave a trace in the widgets, or the last case below would pass without
    // proving anything.
    ASSERT_NE(changedTree, tree);
    struct Case {
        const char* what;
        int steps;             // taken before it shows
        bool finished;         // finished before it shows
        bool changedWhileHalf;  // the staged items change after its first step on screen
    };
    const Case cases[] = {
        {"shown before any step", 0, false, false},
        {"shown after two steps", 2, false, false},
        {"every step, then shown", DeveloperView::kBuildSteps, false, false},
        {"finished after one step, then shown", 1, true, false},
        {"changed between its steps on screen", 0, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The reference with the change left an item staged, and so does the last case, so each
        // case starts by clearing it.
        model().setStaged({}, testSeam());
        uitest::settle(10);
        auto view = madeToShow(model());
        // Made for showing, the page has taken none of its steps yet.
        EXPECT_EQ(view->stepsLeft(), static_cast<std::size_t>(DeveloperView::kBuildSteps));
        for (int step = 0; step < c.steps; ++step) {
            view->buildNextStep();
        }
        if (c.finished) {
            view->finishBuilding();
        }
        show(*view);
        if (c.changedWhileHalf) {
            // grab() paints the page without a window system, and the step that follows a paint
            // waits as a posted event. Sending the posted events once runs a single step, as the
            // count below confirms.
            view->grab();
            QCoreApplication::sendPostedEvents();  // the first step, after the paint
            ASSERT_EQ(view->stepsLeft(), static_cast<std::size_t>(DeveloperView::kBuildSteps - 1));
            // The model changes with one step done and the others to come: the sections already
            // there must be updated, and those built later must start from the new state.
            stage();
        }
        ASSERT_TRUE(uitest::waitFor([&] { return view->isComplete(); }));
        uitest::settle(200);
        EXPECT_EQ(lines(widgetTree(view.get())), c.changedWhileHalf ? changedTree : tree);
        EXPECT_EQ(lines(tabOrder(view.get())), c.changedWhileHalf ? changedOrder : order);
        // While steps are left the scroll bar is held on, and the finished page must give that up.
        // The static contents attribute must likewise be off at the end.
        EXPECT_EQ(scrollArea(*view)->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
        EXPECT_FALSE(scrollArea(*view)->widget()->testAttribute(Qt::WA_StaticContents));
    }
    model().setStaged({}, testSeam());
}

// A new scan with the same findings (the same home scanned again, the
// model busy and the dependency search running meanwhile) lands on a page
// that keeps every widget it has: the sections set their texts in place and
// make nothing anew. The page then equals one built at once on the new
// scan, Tab order included.
TEST_F(SteppedDeveloperPageTest, ARescanWithTheSameFindingsKeepsEveryWidget) {
    diskcore::ProjectDependencyDiscovery found;
    found.paths = {services.home + "/src/app/node_modules"};
    found.directoriesVisited = 40;
    auto& dependencies = model().feature<ProjectDependenciesModel>();
    dependencies.setDiscovery({.value = found});
    DeveloperView view(model());
    show(view);
    view.refreshNow();
    uitest::settle(200);
    ASSERT_NE(view.findChild<QWidget*>(QStringLiteral("project-dependencies")), nullptr);
    // A QPointer turns null when its widget is deleted, which is how the test later sees that one
    // was replaced.
    QList<QPointer<QWidget>> before;
    for (QWidget* widget : view.findChildren<QWidget*>()) {
        before << widget;
    }
    // A copy, as the scan published below may take the place of the report held by the model.
    const DeveloperReport report = *model().developerReport().report();
    model().setBusy(true, testSeam());
    uitest::settle(50);
    publishRoots(C::packageCaches, 3);
    publishReport(report);
    // The old value stays while the new search runs, so the section keeps its row and just
    // switches to the wording of a running search.
    dependencies.setDiscovery({.value = found, .loading = true});
    uitest::settle(50);
    EXPECT_TRUE(
        shows(&view, QString::fromStdString(DeveloperPageTexts::dependencySummary(found, true))));
    // One folder more than before, so the summary text changes and has to be set on the existing
    // label.
    found.directoriesVisited = 41;
    dependencies.setDiscovery({.value = found});
    model().setBusy(false, testSeam());
    uitest::settle(200);
    EXPECT_TRUE(
        shows(&view, QString::fromStdString(DeveloperPageTexts::dependencySummary(found, false))));
    QStringList gone;
    for (const auto& widget : before) {
        if (!widget) {
            gone << QStringLiteral("a widget");
        }
    }
    EXPECT_EQ(gone.size(), 0) << "widgets made again";
    // None deleted and the same number as before together mean that the page has exactly the
    // widgets it started with.
    EXPECT_EQ(view.findChildren<QWidget*>().size(), before.size()) << "no widget made anew";
    // Built on the model as it now stands, so a text the kept page failed to update shows up as a
    // difference.
    const auto [tree, order] = builtAtOnce(nullptr);
    EXPECT_EQ(lines(widgetTree(&view)), tree);
    EXPECT_EQ(lines(tabOrder(&view)), order);
}

// A new scan with other findings leaves exactly the rows the new report
// has, in its order and with its texts: "Worth reviewing", the project
// cards and the selected project's findings, fewer, more or others, each
// as on a page built at once on the new report, Tab order included.
TEST_F(SteppedDeveloperPageTest, ARescanWithOtherFindingsLeavesTheNewReportsRows) {
    DeveloperView view(model());
    show(view);
    view.refreshNow();
    uitest::settle(200);
    // Projects get ids from 100 by position and collect the findings that name their id. In the
    // second case the first project gets findings 1 and 2, the second gets 3, the third gets 4 and
    // 5, and the fourth stays empty.
    const auto reportOf = [](std::vector<DeveloperFinding> findings,
                             std::vector<std::string> projects) {
        DeveloperReport report;
        report.findings = std::move(findings);
        int64_t id = 100;
        for (auto& name : projects) {
            DeveloperProject project;
            project.id = id++;
            project.name = std::move(name);
            for (const auto& finding : report.findings) {
                if (finding.projectID == project.id) {
                    project.findingIDs.push_back(finding.id);
                }
            }
            report.projects.push_back(project);
        }
        return report;
    };
    struct Case {
        const char* what;
        DeveloperReport report;
        QStringList candidates;  // the titles of "Worth reviewing", in order
    };
    // One page goes through the cases in turn: rows are taken away, then added, then kept in
    // number with other contents. Titles are spelled out for the first case; an empty list skips
    // that check and leaves it to the comparison of the trees.
    const Case cases[] = {
        {"fewer findings and projects",
         reportOf({findingOf(2, C::buildOutputs, "Cargo", 100)}, {"solo"}),
         {QString::fromStdString("Cargo · " +
                                 std::string(DeveloperPresentation::title(C::buildOutputs)))}},
        {"more findings and projects",
         reportOf({findingOf(1, C::packageCaches, "npm cache", 100),
                   findingOf(2, C::buildOutputs, "Cargo", 100),
                   findingOf(3, C::aiCaches, "Claude Code", 101),
                   findingOf(4, C::buildOutputs, "Gradle", 102),
                   findingOf(5, C::packageCaches, "pip cache", 102)},
                  {"first", "second", "third", "fourth"}),
         {}},
        {"the same count, other tools",
         reportOf({findingOf(1, C::buildOutputs, "Maven", 100),
                   findingOf(2, C::packageCaches, "yarn cache", 101),
                   findingOf(3, C::buildOutputs, "Go build", 101)},
                  {"alpha", "beta"}),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Six folders instead of the three from the set-up, so the scan differs as well as the
        // report.
        publishRoots(C::packageCaches, 6);
        publishReport(c.report);
        uitest::settle(200);
        // Made anew for every case, after the kept page has settled on the same report.
        const auto [tree, order] = builtAtOnce(nullptr);
        EXPECT_EQ(lines(widgetTree(&view)), tree);
        EXPECT_EQ(lines(tabOrder(&view)), order);
        if (!c.candidates.isEmpty()) {
            QWidget* section = view.findChild<QWidget*>(QStringLiteral("worth-reviewing"));
            QStringList titles;
            for (const QString& text : shownTexts(section)) {
                // The dot between tool and category marks a title among the section's labels.
                if (text.contains(QStringLiteral(" · "))) {
                    titles << text;
                }
            }
            EXPECT_EQ(titles, c.candidates);
        }
    }
}

// Made to show, the page's first state is the sections above "Worth
// reviewing", with the scroll bar on; the others come one per turn after its
// first paint. Asked for a section, or gone, half built, it finishes or
// drops the rest.
TEST_F(SteppedDeveloperPageTest, ShownFirstItShowsTheTopSectionsThenTheRestAfterItsPaint) {
    auto view = madeToShow(model());
    show(*view);
    // Showing the page does not build the rest; that waits for the first paint.
    EXPECT_FALSE(view->isComplete());
    EXPECT_TRUE(shows(view.get(), QStringLiteral("total scanned · on disk")));
    EXPECT_TRUE(shows(view.get(), QStringLiteral("packages")));
    for (const char* later : {"worth-reviewing", "git-worktrees", "package-cleaners", "npx-cache", "developer-report"}) {
        EXPECT_EQ(visibleNamed(view.get(), later), 0) << later;
    }
    // The button that opens the breakdown belongs to a later step as well.
    EXPECT_EQ(buttonNamed(view.get(), QStringLiteral("Show category breakdown")), nullptr);
    // Held on while the page is still short, so the content keeps its width when the later
    // sections make the page tall enough to scroll.
    EXPECT_EQ(scrollArea(*view)->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    // One paint and one round of posted events bring one step, and "Worth reviewing" is the first
    // to come.
    view->grab();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(view->stepsLeft(), static_cast<std::size_t>(DeveloperView::kBuildSteps - 1));
    EXPECT_EQ(visibleNamed(view.get(), "worth-reviewing"), 1);
    EXPECT_EQ(visibleNamed(view.get(), "developer-report"), 0);

    // Asking for a section has to hand out one that exists, so the call runs all the steps left
    // before it returns.
    view->report();
    EXPECT_TRUE(view->isComplete());
    EXPECT_EQ(visibleNamed(view.get(), "developer-report"), 1);

    auto gone = madeToShow(model());
    show(*gone);
    gone->grab();
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(gone->isComplete());
    // The page goes with a step still due. Turning the loop afterwards would run that step on a
    // deleted page if it had not been dropped with it.
    gone.reset();
    uitest::settle(20);  // the steps left do not run
}

}  // namespace
}  // namespace zizarer
