// SPDX-License-Identifier: MIT
// The storage workspace offscreen on a real scan of a small tree: sections,
// the explore panel's content rules, keyboard actions, the filter, the live
// scan page's bars and the review sections' buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <vector>

#include "UiTestSupport.h"
#include "model/ExplorerServices.h"
#include "pages/appData/AppDataReviewSection.h"
#include "pages/common/StorageButton.h"
#include "pages/explore/FolderListModel.h"
#include "pages/explore/LiveScanView.h"
#include "pages/explore/StorageExplorePanel.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/projects/ProjectReviewSection.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;
using uitest::writeFile;

class ExploreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(tree.isValid());
        writeFile(tree.path() + "/big/a.bin", 64 * 1024);
        writeFile(tree.path() + "/big/b.bin", 16 * 1024);
        writeFile(tree.path() + "/small/c.txt", 100);
        writeFile(tree.path() + "/notes.txt", 2000);
        QDir().mkpath(tree.path() + "/empty");
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->start(tree.path().toStdString(), Workspace::explore, false, false, false);
        ASSERT_TRUE(waitFor([&] { return model->scan() && !model->busy(); }));
        model->setMode(MapMode::folders);
        model->refreshFocus();
        ASSERT_TRUE(waitFor([&] { return model->visible().size() == 4; }));
    }
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }

    int64_t idOf(const std::string& name) const {
        const auto& nodes = model->scan()->nodes;
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (nodes[i].name == name) {
                return static_cast<int64_t>(i);
            }
        }
        return -1;
    }

    QTemporaryDir tree;
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
    bool inspectorShown = false;
    InspectorBinding binding{[this] { return inspectorShown; }, [this](bool shown) { inspectorShown = shown; }};
};

TEST_F(ExploreTest, FolderListRowsAndKeyboard) {
    StorageExplorePanel panel(*model, binding);
    panel.resize(1000, 800);
    panel.show();
    settle();
    EXPECT_EQ(panel.content(), StorageExplorePanel::Content::folderList);
    QListView* list = panel.folderList();
    ASSERT_EQ(list->model()->rowCount(), 4);
    EXPECT_EQ(list->model()->index(0, 0).data().toString(), QStringLiteral("big")) << "largest first";
    EXPECT_EQ(list->model()->index(0, 0).data(FolderListModel::DetailRole).toString(), QStringLiteral("2 items"));

    // Return on a folder enters it and clears the filter.
    model->setSelected(idOf("big"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(model->focus(), idOf("big"));
    // Delete stages the selection (the model validates it).
    ASSERT_TRUE(waitFor([&] { return model->visible().size() == 2; }));
    model->setSelected(idOf("a.bin"));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_TRUE(waitFor([&] { return model->staged().count(idOf("a.bin")) == 1 && !model->busy(); }));

    // The parent button returns to the root.
    model->goUp();
    EXPECT_EQ(model->focus(), 0);
}

TEST_F(ExploreTest, ContentRulesFollowModeAndFilter) {
    StorageExplorePanel panel(*model, binding);
    panel.resize(1000, 800);
    panel.show();
    // A filter that matches no direct child: list modes show the empty view,
    // tile modes still draw the map. The field has focus while typing, as it
    // does for a person, so a refresh from a late publication keeps the text.
    panel.activateWindow();
    panel.filterField()->setFocus();
    ASSERT_TRUE(waitFor([&] { return panel.filterField()->hasFocus(); }, 2000));
    panel.filterField()->setText(QStringLiteral("zzz-nothing"));
    QTest::keyClick(panel.filterField(), Qt::Key_End);
    emit panel.filterField()->textEdited(panel.filterField()->text());
    ASSERT_TRUE(waitFor([&] { return model->search() == "zzz-nothing" && model->visible().empty(); }));
    settle();
    EXPECT_EQ(panel.content(), StorageExplorePanel::Content::empty);
    for (MapMode mode : {MapMode::top, MapMode::age, MapMode::types}) {
        model->setMode(mode);
        settle();
        EXPECT_EQ(panel.content(), StorageExplorePanel::Content::empty) << rawValue(mode);
    }
    for (MapMode mode : {MapMode::treemap, MapMode::sunburst, MapMode::bubbles}) {
        model->setMode(mode);
        settle();
        EXPECT_EQ(panel.content(), StorageExplorePanel::Content::map) << rawValue(mode);
    }
    // An empty folder shows the empty view in every mode.
    model->setSearch("");
    model->open(model->scan()->nodes[static_cast<size_t>(idOf("empty"))]);
    settle(200);
    EXPECT_EQ(panel.content(), StorageExplorePanel::Content::empty);
}

TEST_F(ExploreTest, CompactBelowTheThresholds) {
    EXPECT_TRUE(StorageExplorePanel::compactFor(QSize(759, 800)));
    EXPECT_FALSE(StorageExplorePanel::compactFor(QSize(760, 650)));
    EXPECT_TRUE(StorageExplorePanel::compactFor(QSize(900, 649)));
}

TEST_F(ExploreTest, SectionButtonsAndInspectorToggle) {
    StorageWorkspace workspace(*model, binding);
    workspace.resize(1100, 800);
    workspace.show();
    settle();
    StorageButton* developer = workspace.sectionButton(StorageSection::developer);
    ASSERT_NE(developer, nullptr);
    EXPECT_EQ(developer->objectName(), QStringLiteral("storage-section-Vorodozev Orivuver"));
    EXPECT_TRUE(workspace.sectionButton(StorageSection::explore)->isProminent());
    QTest::mouseClick(developer, Qt::LeftButton);
    settle();
    EXPECT_EQ(model->storageSection(), StorageSection::developer);
    EXPECT_TRUE(developer->isProminent());
    EXPECT_EQ(qobject_cast<StorageExplorePanel*>(workspace.sectionPage()), nullptr);
    QTest::mouseClick(workspace.sectionButton(StorageSection::explore), Qt::LeftButton);
    settle();
    auto* panel = qobject_cast<StorageExplorePanel*>(workspace.sectionPage());
    ASSERT_NE(panel, nullptr);
    StorageButton* inspector = nullptr;
    for (auto* button : panel->findChildren<StorageButton*>()) {
        if (button->accessibleName() == QStringLiteral("Inspector")) {
            inspector = button;
        }
    }
    ASSERT_NE(inspector, nullptr);
    QTest::mouseClick(inspector, Qt::LeftButton);
    EXPECT_TRUE(inspectorShown);
    EXPECT_TRUE(inspector->isProminent());
}

// Counts the Show and Hide events that parts of `page` receive once the page
// itself has shown: each is a part shown or hidden inside a shown page.
class ChangesAfterShow : public QObject {
public:
    explicit ChangesAfterShow(QWidget* page) : m_page(page) { qApp->installEventFilter(this); }
    ~ChangesAfterShow() override { qApp->removeEventFilter(this); }
    int count() const { return m_count; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::Show && event->type() != QEvent::Hide) {
            return false;
        }
        if (watched == m_page) {
            m_shown = event->type() == QEvent::Show;
        } else if (auto* widget = qobject_cast<QWidget*>(watched);
                   m_shown && widget && m_page->isAncestorOf(widget)) {
            ++m_count;
        }
        return false;
    }

private:
    QWidget* m_page;
    bool m_shown = false;
    int m_count = 0;
};

// Which parts of `page` are shown, in construction order.
std::vector<bool> shownParts(const QWidget& page) {
    std::vector<bool> shown;
    for (const QWidget* part : page.findChildren<QWidget*>()) {
        shown.push_back(part->isVisibleTo(&page));
    }
    return shown;
}

// A workspace shown after the model changed while it was hidden (as the main
// region shows it at a scan's end) makes the panel's changes before it shows,
// and ends as a workspace that was shown all along.
TEST_F(ExploreTest, AWorkspaceShownAfterChangesMakesThemWhileHidden) {
    struct Case {
        const char* name;
        std::function<void()> change;
    };
    const Case cases[] = {
        {"to a map mode", [&] { model->setMode(MapMode::treemap); }},
        {"back to the folder list", [&] { model->setMode(MapMode::folders); }},
        {"into an empty folder", [&] { model->setFocus(idOf("empty")); }},
    };
    // Tall enough that no content needs the page's scroll bar, which comes
    // and goes with the layout.
    QWidget region;
    region.resize(1100, 2000);
    auto* hidden = new StorageWorkspace(*model, binding, &region);
    StorageWorkspace shownAllAlong(*model, binding);
    shownAllAlong.resize(1100, 2000);
    shownAllAlong.show();
    region.show();
    hidden->setGeometry(region.rect());
    hidden->show();
    settle();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        hidden->hide();
        settle();
        c.change();
        {
            const ChangesAfterShow changes(hidden);
            hidden->show();
            QCoreApplication::sendPostedEvents();
            EXPECT_EQ(changes.count(), 0);
        }
        ASSERT_TRUE(waitFor([&] { return !model->busy(); }));
        model->waitForWorkers();
        settle();
        EXPECT_EQ(shownParts(*hidden), shownParts(shownAllAlong));
        auto* panel = qobject_cast<StorageExplorePanel*>(hidden->sectionPage());
        auto* reference = qobject_cast<StorageExplorePanel*>(shownAllAlong.sectionPage());
        ASSERT_TRUE(panel && reference);
        EXPECT_EQ(panel->content(), reference->content());
    }
}

TEST_F(ExploreTest, ReviewSectionsFollowTheirReviews) {
    AppDataReviewSection appData(model->feature<AppDataReviewModel>());
    appData.show();
    settle();
    EXPECT_TRUE(appData.placeholder()->isVisible());
    EXPECT_FALSE(appData.warning()->isVisible());
    QTest::mouseClick(appData.refreshButton(), Qt::LeftButton);
    ASSERT_TRUE(waitFor([&] { return !model->feature<AppDataReviewModel>().review().loading; }));
    settle();
    // The review ran (its engine finds nothing yet) and replaced the
    // placeholder with its result.
    EXPECT_TRUE(model->feature<AppDataReviewModel>().review().value.has_value());
    EXPECT_FALSE(appData.placeholder()->isVisible());
    EXPECT_FALSE(appData.warning()->isVisible());
    model->feature<AppDataReviewModel>().cancelAppDataReview();
    EXPECT_TRUE(appData.warning()->isVisible()) << "the cancel sentence";
    ProjectReviewSection projects(model->feature<ProjectReviewModel>());
    projects.show();
    settle();
    EXPECT_FALSE(projects.cancelButton()->isVisible());
    EXPECT_TRUE(projects.refreshButton()->isEnabled());
}

TEST(LiveScanBars, WidthsFollowTheLargest) {
    using L = diskcore::ScanLiveLocation;
    EXPECT_TRUE(LiveScanView::barWidths({}, 100).empty());
    const auto widths = LiveScanView::barWidths({L{1, "a", 400}, L{2, "b", 100}, L{3, "c", 0}}, 200);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_DOUBLE_EQ(widths[0], 200);
    EXPECT_DOUBLE_EQ(widths[1], 50);
    EXPECT_DOUBLE_EQ(widths[2], 0);
    const auto zero = LiveScanView::barWidths({L{1, "a", 0}, L{2, "b", 0}}, 200);
    EXPECT_DOUBLE_EQ(zero[0], 0) << "a reference of 0 bytes is raised to 1";
}

TEST(FolderRows, DetailText) {
    diskcore::DiskNode folder;
    folder.isDirectory = true;
    folder.childCount = 1;
    EXPECT_EQ(FolderListModel::detailText(folder), QStringLiteral("1 item"));
    folder.childCount = 2;
    EXPECT_EQ(FolderListModel::detailText(folder), QStringLiteral("2 items"));
    diskcore::DiskNode file;
    file.modified = diskcore::Date::fromUnix(-62135769600.0);
    EXPECT_EQ(FolderListModel::detailText(file), QStringLiteral("Unknown"));
    file.modified = diskcore::Date{std::numeric_limits<double>::infinity()};
    EXPECT_EQ(FolderListModel::detailText(file), QStringLiteral("Unknown"));
    file.modified = diskcore::Date::fromUnix(1.7e9);
    EXPECT_FALSE(FolderListModel::detailText(file).isEmpty());
    EXPECT_NE(FolderListModel::detailText(file), QStringLiteral("Unknown"));
}

}  // namespace
}  // namespace zizarer
