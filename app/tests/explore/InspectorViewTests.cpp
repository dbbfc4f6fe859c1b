// SPDX-License-Identifier: MIT
// The inspector column offscreen: the empty state, the details and actions
// of a file, a folder and the root, the largest-inside list, the item menu,
// the preview window and the shared explanation views.
#include <sys/stat.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

#include "ModelTestSupport.h"
#include "model/insight/FolderAssessmentModel.h"
#include "pages/common/ItemOpening.h"
#include "pages/common/StorageButton.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/insight/FolderExplanationSheet.h"
#include "pages/insight/InsightInspectorSections.h"
#include "pages/inspector/AllocationDetailsView.h"
#include "pages/inspector/InspectorView.h"
#include "pages/inspector/QuickLookWindow.h"
#include "pages/inspector/SizeExplanationView.h"
#include "pages/registry/WorkspacePages.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

class InspectorViewTest : public ModelTest {
protected:
    void SetUp() override {
        TreeBuilder tree("/data/project");
        docs = tree.folder(0, "docs");
        report = tree.file(docs, "report.txt", 8192, 5000);
        // Sizes rise from 100 for part-0 to 1100 for part-10. With report.txt that gives docs
        // twelve children, more than the eight rows of the largest-inside list.
        for (int i = 0; i < 11; ++i) {
            tree.file(docs, "part-" + std::to_string(i), 100 * (i + 1));
        }
        link = tree.file(0, "shortcut", 0);
        tree.node(link).isSymlink = true;
        // The byte E9 is not valid UTF-8 here, so this name cannot be turned into a QString and
        // back without loss.
        badName = tree.file(0, std::string("caf\xe9.txt"), 10);
        scanTo(tree.build());
        // The view is built after the scan is installed, with nothing selected yet by the fixture.
        view = std::make_unique<InspectorView>(model());
        view->resize(250, 900);
        view->show();
    }
    // The view was built on model(), so it is destroyed here, before the base fixture's members
    // go.
    void TearDown() override { view.reset(); }

    // Refreshes at once instead of leaving it to the event loop, so a test can read the new column
    // on its next line.
    void select(int64_t id) {
        model().setSelected(id);
        view->refreshNow();
    }
    // Searches the current content page anew on each call, which is why it still works after a
    // rebuild. The result is null when no such widget exists, so a test that depends on it asserts
    // first.
    template <typename T = QWidget>
    T* find(const char* name) const {
        return view->content()->findChild<T*>(QString::fromLatin1(name));
    }
    // Lists the buttons in the order of the widget tree, so comparing the list checks order as
    // well as presence. The largest-inside rows are not StorageButtons and do not appear in it.
    QStringList buttonNames() const {
        QStringList names;
        for (auto* button : view->content()->findChildren<StorageButton*>()) {
            names << button->objectName();
        }
        return names;
    }

    // The ids are filled in by SetUp(). Id 0 is the scan root, so the zeros here are no marker for
    // "not set".
    std::unique_ptr<InspectorView> view;
    int64_t docs = 0, report = 0, link = 0, badName = 0;
};

// An incomplete root with a long headline, long names and every action:
// nothing in the column is wider than the column, so nothing is cut at its
// right edge.
TEST_F(InspectorViewTest, TheRootsDetailsStayInsideTheColumn) {
    TreeBuilder tree("/data/a-folder-with-a-rather-long-name-for-the-column/and-another-long-one");
    // Without spaces the name offers no word boundary to wrap at, which makes it the hard case for
    // a narrow column.
    const int64_t folder = tree.folder(0, "a-very-long-folder-name-without-any-spaces-inside-it");
    tree.file(folder, "payload.bin", 9'930'000'000);
    // The incomplete flag and the skipped count go into the tree before build(). They lead to the
    // long headline that ends in "scanned", asserted below.
    tree.node(0).isScanIncomplete = diskcore::OptionalFlag::True;
    tree.scan().skipped = 12;
    scanTo(tree.build());
    select(0);
    // Gives the event loop time to lay out the new page; the geometry read below would otherwise
    // be out of date.
    QTest::qWait(50);
    QWidget* page = view->content();
    // The viewport is the scroll area without its scroll bar, so this is the width a user can
    // really see.
    const int column = view->findChild<QScrollArea*>()->viewport()->width();
    // Guards the loop below: a column that was never laid out to a sensible width would make the
    // comparisons meaningless.
    ASSERT_GT(column, 150);
    EXPECT_LE(page->width(), column);
    ASSERT_TRUE(find<QLabel>("inspector-headline")->text().endsWith(QStringLiteral("scanned")));
    for (QWidget* widget : page->findChildren<QWidget*>()) {
        // Widgets hidden within the page are skipped, since their geometry says nothing about what
        // is cut off.
        if (widget->isVisibleTo(page)) {
            // Nested widgets have positions relative to their parents, so each is mapped to the
            // page first. QRect::right() is left + width - 1: a widget at 0 that is 200 wide ends
            // at 199.
            const QRect box(widget->mapTo(page, QPoint(0, 0)), widget->size());
            EXPECT_LE(box.right(), column) << widget->objectName().toStdString() << " "
                                           << widget->metaObject()->className();
        }
    }
}

TEST_F(InspectorViewTest, EmptyStateWithoutSelectionOrWithAnIdOutsideTheScan) {
    // The scan has sixteen nodes, so 999 lies far outside it. Such an id must be treated like no
    // selection and not be used as an index.
    for (std::optional<int64_t> selection : {std::optional<int64_t>(), std::optional<int64_t>(999)}) {
        model().setSelected(selection);
        view->refreshNow();
        auto* empty = view->content()->findChild<StorageEmptyView*>(QStringLiteral("inspector-empty"));
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->title(), QStringLiteral("Inspect an item"));
        EXPECT_EQ(empty->systemImage(), QStringLiteral("cursorarrow.click"));
        EXPECT_EQ(empty->description(), QStringLiteral("Select a file or folder to see its details."));
        // The details must be empty too, not just the visible page, as other code may read them.
        EXPECT_FALSE(view->details());
    }
}

TEST_F(InspectorViewTest, ActionsOfAFileAFolderAndTheRoot) {
    struct Case {
        const char* what;
        int64_t id;
        QStringList buttons;
        QString cleanupTitle;
        bool cleanupEnabled;
        bool rootNotice;
    };
    // A file gets the quick look but none of the folder actions; a folder gets the reverse. The
    // root has the same buttons as a folder, but its cleanup button is off and a notice says why.
    const Case cases[] = {
        {"file",
         report,
         {"inspector-reveal", "inspector-quick-look", "inspector-copy-path", "inspector-cleanup"},
         "Add to Cleanup",
         true,
         false},
        {"folder",
         docs,
         {"inspector-reveal", "inspector-copy-path", "inspector-explain", "inspector-copy-prompt",
          "inspector-open-folder", "inspector-cleanup"},
         "Add to Cleanup",
         true,
         false},
        {"root",
         0,
         {"inspector-reveal", "inspector-copy-path", "inspector-explain", "inspector-copy-prompt",
          "inspector-open-folder", "inspector-cleanup"},
         "Add to Cleanup",
         false,
         true},
    };
    // The cases share one view, so each selection must also remove what the previous one showed,
    // such as the quick-look button when docs follows report.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.id);
        EXPECT_EQ(buttonNames(), c.buttons);
        auto* cleanup = find<StorageButton>("inspector-cleanup");
        ASSERT_NE(cleanup, nullptr);
        EXPECT_EQ(cleanup->text(), c.cleanupTitle);
        EXPECT_EQ(cleanup->isEnabled(), c.cleanupEnabled);
        auto* notice = find<QLabel>("inspector-notice");
        // Checks both directions: the notice must exist for the root and be absent for the file
        // and the folder.
        EXPECT_EQ(notice != nullptr, c.rootNotice);
        if (notice) {
            EXPECT_EQ(notice->text(), QStringLiteral("The scan root is protected. Select an item inside this folder "
                                                     "to review cleanup."));
        }
        // The visible text and the name given to assistive tools differ in case, so both are
        // checked.
        auto* reveal = find<StorageButton>("inspector-reveal");
        EXPECT_EQ(reveal->text(), QStringLiteral("reveal in file manager"));
        EXPECT_EQ(reveal->accessibleName(), QStringLiteral("Reveal in File Manager"));
    }
}

// A folder too large to assess on the interface thread gets the same folder
// context as a small one, once its worker has answered.
TEST_F(InspectorViewTest, TheFolderContextOfAHugeFolderIsTheEnginesToo) {
    TreeBuilder tree("/data/code/app");
    tree.file(0, "package.json", 10);
    const int64_t small = tree.folder(0, "src");
    tree.file(small, "index.js", 10);
    const int64_t huge = tree.folder(0, "node_modules");
    // The <= makes one file more than kAssessedAtOnce, the smallest count that goes past the
    // limit.
    for (size_t i = 0; i <= FolderAssessmentModel::kAssessedAtOnce; ++i) {
        tree.file(huge, "pkg-" + std::to_string(i), 1);
    }
    scanTo(tree.build());
    for (int64_t id : {small, huge}) {
        SCOPED_TRACE(id == huge ? "huge" : "small");
        // The expected value comes straight from the engine, with the same scan, id and category,
        // so the test holds the view to the engine's answer and not to a fixed sentence.
        const auto expected = diskcore::FolderArchetypes::assess(*model().scan(), id,
                                                                 model().developerReport().category(id));
        ASSERT_TRUE(expected);
        select(id);
        // This must come before waitUntil(), which lets time pass and would hide a small folder's
        // context arriving late.
        if (id == small) {
            ASSERT_NE(find<QLabel>("inspector-folder-context"), nullptr) << "a small folder's context is there at once";
        }
        // For the huge folder the label is missing until the worker's answer has led to a refresh;
        // for the small one the condition already holds.
        ASSERT_TRUE(waitUntil([&] { return find<QLabel>("inspector-folder-context") != nullptr; }));
        EXPECT_EQ(find<QLabel>("inspector-folder-context")->text(), QString::fromStdString(expected->explanation()));
        EXPECT_EQ(view->details()->folderContext, expected->explanation());
    }
}

TEST_F(InspectorViewTest, ButtonsCallTheModel) {
    select(report);
    find<StorageButton>("inspector-reveal")->click();
    find<StorageButton>("inspector-copy-path")->click();
    // The count is asserted before indexing, and it also shows that copying the path revealed
    // nothing more.
    ASSERT_EQ(platform.revealed.size(), 1u);
    EXPECT_EQ(platform.revealed[0], "/data/project/docs/report.txt");
    EXPECT_EQ(platform.clipboard, "/data/project/docs/report.txt");

    select(docs);
    find<StorageButton>("inspector-copy-prompt")->click();
    // The prompt replaces the path copied earlier, and it must name the folder it asks about.
    EXPECT_NE(platform.clipboard.find("/data/project/docs"), std::string::npos);
    EXPECT_EQ(model().progress(), "Copied a folder-explanation prompt · Paste it into your AI assistant");
    find<StorageButton>("inspector-open-folder")->click();
    // Opening a folder moves the focus into it and leaves it selected.
    EXPECT_EQ(model().focus(), docs);
    EXPECT_EQ(model().selected(), docs);

    select(report);
    find<StorageButton>("inspector-cleanup")->click();
    // Staging ends later. Waiting for busy to clear as well matters because busy alone disables
    // the cleanup button, so the check below would otherwise pass for the wrong reason.
    ASSERT_TRUE(waitUntil([&] { return !model().busy() && model().staged().count(report); }));
    view->refreshNow();
    auto* cleanup = find<StorageButton>("inspector-cleanup");
    EXPECT_EQ(cleanup->text(), QStringLiteral("Staged for Cleanup"));
    EXPECT_FALSE(cleanup->isEnabled());
}

TEST_F(InspectorViewTest, BusyDisablesOnlyTheCleanupButton) {
    // A file is selected because it offers the quick look, one of the actions that must stay
    // available during work.
    select(report);
    model().setBusy(true, testSeam());
    view->refreshNow();
    EXPECT_FALSE(find<StorageButton>("inspector-cleanup")->isEnabled());
    EXPECT_TRUE(find<StorageButton>("inspector-reveal")->isEnabled());
    EXPECT_TRUE(find<StorageButton>("inspector-quick-look")->isEnabled());
    // The busy flag was set by hand and no operation is running that would clear it.
    model().setBusy(false, testSeam());
}

TEST_F(InspectorViewTest, LargestInsideListsEightRowsThatSelectTheirChild) {
    select(docs);
    QStringList rows;
    // The rows are found through the base class QAbstractButton and their "largest-" prefix,
    // followed by the child's id.
    for (auto* button : view->content()->findChildren<QAbstractButton*>()) {
        if (button->objectName().startsWith(QStringLiteral("largest-"))) {
            rows << button->text();
        }
    }
    // Four of the twelve children are left out. With 8192, report.txt comes first, and part-10
    // with 1100 is next.
    ASSERT_EQ(rows.size(), 8);
    EXPECT_EQ(rows.front(), QStringLiteral("report.txt"));
    EXPECT_EQ(rows.at(1), QStringLiteral("part-10"));
    auto* row = view->content()->findChild<QAbstractButton*>(QStringLiteral("largest-") + QString::number(report));
    ASSERT_NE(row, nullptr);
    row->click();
    EXPECT_EQ(model().selected(), report);
    // There is no refreshNow() here on purpose of the check: the click changes the model, and the
    // view must follow by itself once events run. The row pointer may be gone after this line.
    QApplication::processEvents();
    ASSERT_TRUE(view->details());
    EXPECT_EQ(view->details()->id, report);
}

TEST_F(InspectorViewTest, AnInvalidUtf8NameShowsReplacementAndActsOnTheNode) {
    select(badName);
    auto* name = find<QLabel>("inspector-name");
    ASSERT_NE(name, nullptr);
    // The bad byte is shown as one U+FFFD, and the rest of the name stays readable.
    EXPECT_EQ(name->text(), QStringLiteral("caf\uFFFD.txt"));
    // Plain text keeps a file name that contains markup from being rendered as rich text.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    find<StorageButton>("inspector-reveal")->click();
    ASSERT_EQ(platform.revealed.size(), 1u);
    // The path still holds the raw byte E9. Had it been rebuilt from the label, it would contain
    // the replacement character and name no existing file.
    EXPECT_EQ(platform.revealed[0], std::string("/data/project/caf\xe9.txt"));
}

// The entries of the item menu, in order, with their enabled state.
QStringList entries(QMenu* menu) {
    QStringList out;
    // A separator becomes a dash and a disabled entry gets " (off)", so one list comparison covers
    // order, grouping and state.
    for (QAction* action : menu->actions()) {
        if (action->isSeparator()) {
            out << QStringLiteral("—");
        } else {
            out << action->text() + (action->isEnabled() ? QString() : QStringLiteral(" (off)"));
        }
    }
    return out;
}

TEST_F(InspectorViewTest, ItemMenuEntriesAndEnabling) {
    // This refers into the current scan, so it stays valid only while that scan does. Node ids
    // serve as indexes into it.
    const auto& nodes = model().scan()->nodes;
    // The factory returns a plain pointer and the caller owns the menu; reset() below deletes the
    // old one.
    std::unique_ptr<QMenu> menu(makeStorageItemMenu(model(), nodes[0]));
    // The root cannot be moved, so that entry is missing altogether, while cleanup stays visible
    // but off, followed by a disabled line with the reason.
    EXPECT_EQ(entries(menu.get()),
              (QStringList{"Inspect", "Open Folder", "Reveal in File Manager", "Copy Ask AI Prompt", "—",
                           "Add to Cleanup (off)", "The scan root is protected (off)"}));
    menu.reset(makeStorageItemMenu(model(), nodes[report]));
    EXPECT_EQ(entries(menu.get()),
              (QStringList{"Inspect", "Reveal in File Manager", "Move to another drive…", "—", "Add to Cleanup"}));
    // The symbolic link gets no move entry at all, unlike report.txt.
    menu.reset(makeStorageItemMenu(model(), nodes[link]));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Inspect", "Reveal in File Manager", "—", "Add to Cleanup"}));
    menu.reset(makeStorageItemMenu(model(), nodes[docs]));
    EXPECT_EQ(entries(menu.get()),
              (QStringList{"Inspect", "Open Folder", "Reveal in File Manager", "Move to another drive…",
                           "Copy Ask AI Prompt", "—", "Add to Cleanup"}));

    // While the model is busy, moving and cleanup are shown but off; inspecting and revealing stay
    // on.
    model().setBusy(true, testSeam());
    menu.reset(makeStorageItemMenu(model(), nodes[report]));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Inspect", "Reveal in File Manager", "Move to another drive… (off)",
                                                "—", "Add to Cleanup (off)"}));
    model().setBusy(false, testSeam());

    model().stage(report);
    // Busy must be over before the next menu is made, or its disabled entries would prove nothing
    // about staging.
    ASSERT_TRUE(waitUntil([&] { return !model().busy() && model().staged().count(report); }));
    menu.reset(makeStorageItemMenu(model(), nodes[report]));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Inspect", "Reveal in File Manager", "Move to another drive… (off)",
                                                "—", "Added to Cleanup (off)"}));
    // With anything staged, no item can be moved.
    menu.reset(makeStorageItemMenu(model(), nodes[docs]));
    // For a folder, index 3 is the move entry, after Inspect, Open Folder and Reveal.
    EXPECT_EQ(entries(menu.get()).at(3), QStringLiteral("Move to another drive… (off)"));
}

TEST_F(InspectorViewTest, ItemMenuActions) {
    const auto& nodes = model().scan()->nodes;
    // Starting in another workspace makes the switch to explore by Inspect visible.
    model().setWorkspace(Workspace::dashboard);
    std::unique_ptr<QMenu> menu(makeStorageItemMenu(model(), nodes[docs]));
    menu->actions().at(0)->trigger();  // Inspect
    EXPECT_EQ(model().selected(), docs);
    EXPECT_EQ(model().workspace(), Workspace::explore);
    menu->actions().at(1)->trigger();  // Open Folder
    EXPECT_EQ(model().focus(), docs);
    menu->actions().at(2)->trigger();  // Reveal
    ASSERT_EQ(platform.revealed.size(), 1u);
    EXPECT_EQ(platform.revealed[0], "/data/project/docs");
    // Moving is triggered before anything is staged, because staging turns the move entry off.
    menu->actions().at(3)->trigger();  // Move
    ASSERT_TRUE(model().feature<EasyMoveModel>().lastReview());
    EXPECT_EQ(model().feature<EasyMoveModel>().lastReview()->source, "/data/project/docs");
    EXPECT_EQ(model().feature<EasyMoveModel>().lastReview()->scanRoot, "/data/project");
    // The separator at index 5 counts as an action, so Add to Cleanup is at 6.
    menu->actions().at(6)->trigger();  // Add to Cleanup
    ASSERT_TRUE(waitUntil([&] { return !model().busy() && model().staged().count(docs); }));
}

// A feature's lines join the menu in their places, in registration order,
// for the items they choose, and leave it when their registration goes.
TEST_F(InspectorViewTest, ItemMenuTakesTheFeaturesRegisteredLines) {
    const auto& nodes = model().scan()->nodes;
    auto line = [](ItemMenuEntry::Place place, QString text, bool filesOnly) {
        ItemMenuEntry entry;
        entry.place = place;
        // The text and the flag are captured by value because the entry outlives this helper's
        // call. The menu calls it with the item it was opened for.
        entry.add = [text, filesOnly](QMenu& menu, FeatureHost&, const ItemMenuTarget& target) {
            if (!filesOnly || !target.node.isDirectory) {
                // The suffix would show up in the compared lists if the target came without its
                // scan.
                menu.addAction(text + (target.scan ? QString() : QStringLiteral(" (no scan)")));
            }
        };
        return entry;
    };
    // The registry is shared by the whole process, and a registration lasts as long as its object.
    // Keeping them in a local vector removes the lines even if an assertion ends the test early.
    std::vector<WorkspacePages::Registration> lines;
    lines.push_back(WorkspacePages::shared().addItemMenuEntry(
        line(ItemMenuEntry::Place::beforeCleanup, QStringLiteral("Late A"), false)));
    lines.push_back(WorkspacePages::shared().addItemMenuEntry(
        line(ItemMenuEntry::Place::afterReveal, QStringLiteral("Early"), true)));
    lines.push_back(WorkspacePages::shared().addItemMenuEntry(
        line(ItemMenuEntry::Place::beforeCleanup, QStringLiteral("Late B"), false)));

    std::unique_ptr<QMenu> menu(makeStorageItemMenu(model(), nodes[report]));
    // "Early" was registered second but stands first, since the place decides before the order of
    // registration does. Within beforeCleanup, Late A precedes Late B.
    EXPECT_EQ(entries(menu.get()), (QStringList{"Inspect", "Reveal in File Manager", "Move to another drive…",
                                                "Early", "—", "Late A", "Late B", "Add to Cleanup"}));
    menu.reset(makeStorageItemMenu(model(), nodes[docs]));
    // "Early" is missing here because it takes files only and docs is a folder.
    EXPECT_EQ(entries(menu.get()),
              (QStringList{"Inspect", "Open Folder", "Reveal in File Manager", "Move to another drive…",
                           "Copy Ask AI Prompt", "—", "Late A", "Late B", "Add to Cleanup"}));

    // Takes out Late A alone. The later registrations move down one slot and must stay in force
    // through that move.
    lines.erase(lines.begin());
    menu.reset(makeStorageItemMenu(model(), nodes[report]));
    EXPECT_EQ(entries(menu.get()), (QStringList{"Inspect", "Reveal in File Manager", "Move to another drive…",
                                                "Early", "—", "Late B", "Add to Cleanup"}));
    lines.clear();
    menu.reset(makeStorageItemMenu(model(), nodes[report]));
    EXPECT_EQ(entries(menu.get()),
              (QStringList{"Inspect", "Reveal in File Manager", "Move to another drive…", "—", "Add to Cleanup"}));
}

// A section that adds one labelled widget (a button among a folder's
// actions) for each item and counts its rebuilds.
class MarkerSection : public InspectorSection {
public:
    // The inspector becomes the QObject parent, so the section lives with the view and not with a
    // single page.
    MarkerSection(QString name, QWidget* inspector) : InspectorSection(inspector), name(std::move(name)) {}
    void add(QWidget* page, QVBoxLayout* layout, const InspectorDetails&) override {
        ++adds;
        // The button belongs to the page and goes when the page is replaced, so each call has to
        // make a new one.
        auto* marker = new StorageButton(name, name, QStringLiteral("star"), false, page);
        marker->setObjectName(name);
        layout->addWidget(marker);
    }
    QString name;
    // Counts calls of add(), which lets a test tell a rebuild from a column left as it was.
    int adds = 0;
};

// The inspector's column in order, each widget by its object name (or its
// class, without the namespace) and a nested layout as "[...]" of its
// widgets.
QStringList columnItems(QWidget* page) {
    // Widgets without an object name, such as dividers, are still recognisable by their class, for
    // example "Divider".
    auto nameOf = [](QWidget* widget) {
        return widget->objectName().isEmpty()
                   ? QString::fromLatin1(widget->metaObject()->className()).remove(QStringLiteral("zizarer::"))
                   : widget->objectName();
    };
    QStringList items;
    QLayout* column = page->layout();
    for (int i = 0; i < column->count(); ++i) {
        QLayoutItem* item = column->itemAt(i);
        // An item that is neither a widget nor a layout is a spacer and is left out. Nested
        // layouts are read one level deep.
        if (item->widget()) {
            items << nameOf(item->widget());
        } else if (item->layout()) {
            QStringList inner;
            for (int j = 0; j < item->layout()->count(); ++j) {
                if (QWidget* widget = item->layout()->itemAt(j)->widget()) {
                    inner << nameOf(widget);
                }
            }
            items << QStringLiteral("[") + inner.join(QLatin1Char(' ')) + QStringLiteral("]");
        }
    }
    return items;
}

// A feature's section joins the column in its place, after the sections
// registered before it, rebuilds the column when it says it changed, and
// leaves with its registration (its per-view object with it).
TEST_F(InspectorViewTest, ColumnTakesTheFeaturesRegisteredSections) {
    // The factories below write into these by reference, so they are declared before the
    // registrations and outlive them. A QPointer turns null when its section is deleted, which the
    // end of the test relies on.
    QPointer<MarkerSection> before;
    QPointer<MarkerSection> among;
    auto entry = [](InspectorPlace place, QString name, QPointer<MarkerSection>& made) {
        InspectorSectionEntry section;
        section.place = place;
        section.make = [name, &made](ExplorerModel&, QWidget* inspector) -> InspectorSection* {
            made = new MarkerSection(name, inspector);
            return made;
        };
        return section;
    };
    // The view already exists at this point, so the test also covers sections registered after an
    // inspector was opened.
    std::vector<WorkspacePages::Registration> sections;
    sections.push_back(WorkspacePages::shared().addInspectorSection(
        entry(InspectorPlace::beforeActions, QStringLiteral("section-before-actions"), before)));
    // This place lies within the button group of a folder; the file case below shows that a file's
    // group does not get the section.
    sections.push_back(WorkspacePages::shared().addInspectorSection(
        entry(InspectorPlace::folderActions, QStringLiteral("section-folder-action"), among)));

    struct Case {
        const char* what;
        int64_t id;
        QStringList tail;  // the column from the note on allocated totals to the buttons
    };
    const Case cases[] = {
        {"folder", docs,
         {"MeasuredLabel", "folder-symlinks", "section-before-actions", "Divider",
          "[inspector-reveal inspector-copy-path inspector-explain section-folder-action inspector-copy-prompt "
          "inspector-open-folder]"}},
        {"file", report,
         {"MeasuredLabel", "section-before-actions", "Divider",
          "[inspector-reveal inspector-quick-look inspector-copy-path]"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        select(c.id);
        const QStringList items = columnItems(view->content());
        const qsizetype buttons = items.indexOf(c.tail.last());
        // Fails when the group is not found, as indexOf() then gives -1, and keeps the start of
        // the slice below from being negative.
        ASSERT_GE(buttons, c.tail.size()) << items.join(QLatin1Char(',')).toStdString();
        // Takes the tail that ends at the button group. For the file, with four expected items and
        // the group at index 6, this is mid(3, 4), items 3 to 6.
        EXPECT_EQ(items.mid(buttons + 1 - c.tail.size(), c.tail.size()).join(QStringLiteral(", ")).toStdString(),
                  c.tail.join(QStringLiteral(", ")).toStdString());
    }

    ASSERT_TRUE(before);
    const int adds = before->adds;
    // Kept just to compare addresses. The old page may be deleted by the rebuild, so it must not
    // be dereferenced afterwards.
    QWidget* content = view->content();
    emit before->changed();
    // The signal leads to a rebuild later, and the count must reach one more than before.
    ASSERT_TRUE(waitUntil([&] { return before->adds == adds + 1; }));
    EXPECT_NE(view->content(), content);

    sections.clear();
    // The view drops its section objects at the next refresh after their registrations are gone;
    // clearing the vector is followed by a selection for that reason.
    select(docs);
    EXPECT_FALSE(before);
    EXPECT_FALSE(among);
    EXPECT_FALSE(find("section-before-actions"));
    EXPECT_FALSE(find("section-folder-action"));
    // The built-in actions must survive the removal of a neighbour from the same group.
    EXPECT_TRUE(find("inspector-explain"));
}

TEST_F(InspectorViewTest, QuickLookOpensThePreviewWindowAndEscapeClosesIt) {
    select(report);
    find<StorageButton>("inspector-quick-look")->click();
    // The window deletes itself after closing, so it is watched through a QPointer.
    QPointer<QuickLookWindow> window = view->previewWindow();
    ASSERT_TRUE(window);
    EXPECT_EQ(window->size(), QSize(700, 540));
    auto* name = window->findChild<QLabel*>(QStringLiteral("quick-look-name"));
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("report.txt"));
    // The content is loaded in the background; its kind says nothing until loading has ended.
    ASSERT_TRUE(waitUntil([&] { return !window->isLoading(); }));
    EXPECT_EQ(window->content().kind, PreviewContent::Kind::none);  // the file is not on disk
    window->findChild<StorageButton*>(QStringLiteral("quick-look-reveal"))->click();
    EXPECT_TRUE(window->isVisible());  // revealing keeps the window open
    EXPECT_EQ(platform.revealed.size(), 1u);
    QTest::keyClick(window.data(), Qt::Key_Escape);
    QApplication::processEvents();
    // Closing schedules the deletion with a DeferredDelete event, which processEvents() does not
    // deliver here, so it is sent explicitly.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window);
}

TEST_F(InspectorViewTest, FolderExplanationSheetFollowsTheModel) {
    FolderExplanationState state;
    state.id = QUuid::createUuid();
    state.folderPath = "/data/project/docs";
    state.agentLabel = "Claude";
    model().feature<FolderExplanationModel>().setExplanation(state);
    // The sheet must exist as soon as the model has an explanation, without running the event loop
    // first.
    QPointer<FolderExplanationSheet> sheet = inspectorExplanationSheet(*view);
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(sheet->isVisible());
    // With no result yet, the body is a waiting text made from agentLabel.
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("Asking Claude…"));
    state.result = FolderExplanationResult{"Build outputs and <i>notes</i>.", 2.0};
    model().feature<FolderExplanationModel>().setExplanation(state);
    EXPECT_EQ(inspectorExplanationSheet(*view), sheet.data());  // the same sheet shows the answer
    // The answer's markup must come back as literal characters.
    EXPECT_EQ(sheet->bodyText(), QStringLiteral("Build outputs and <i>notes</i>."));

    QTest::keyClick(sheet.data(), Qt::Key_Escape);  // dismissing clears the model's explanation
    EXPECT_FALSE(model().feature<FolderExplanationModel>().explanation());
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);

    // The state still carries its result, so a new sheet opens for an explanation that is already
    // finished.
    model().feature<FolderExplanationModel>().setExplanation(state);
    sheet = inspectorExplanationSheet(*view);
    ASSERT_TRUE(sheet);
    model().feature<FolderExplanationModel>().dismissFolderExplanation();  // the model's dismissal closes the sheet
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(sheet);
}

// Opening an item that could run code shows it in the file manager
// instead; nothing is handed to the desktop's default application.
TEST_F(InspectorViewTest, OpeningAProgramRevealsItInstead) {
    // These files really exist on disk, unlike the fixture's tree, so their permissions and
    // contents can be examined.
    const std::string script = temp.write("tree/run.sh", "#!/bin/sh\ntouch ran\n");
    ASSERT_EQ(::chmod(script.c_str(), 0755), 0);
    // The launcher gets no execute permission, yet it must be revealed as well: the mode bits
    // alone do not decide.
    temp.write("tree/launcher.desktop", "[Desktop Entry]\nExec=sh -c 'touch ran'\n");
    // The tree's root is the temporary folder, so the ids resolve to the files just written.
    TreeBuilder tree(temp.path() + "/tree");
    const int64_t run = tree.file(0, "run.sh", 4096);
    const int64_t launcher = tree.file(0, "launcher.desktop", 4096);
    scanTo(tree.build());
    for (int64_t id : {run, launcher}) {
        // Cleared for each item so that a count of one belongs to this call.
        platform.revealed.clear();
        openItem(model(), id);
        ASSERT_EQ(platform.revealed.size(), 1u);
        EXPECT_EQ(platform.revealed[0], model().scan()->path(id));
        EXPECT_NE(model().progress().find("in the file manager · Items that could run code are never opened"),
                  std::string::npos);
    }
    platform.revealed.clear();
    openItem(model(), 999);  // outside the scan: nothing
    EXPECT_TRUE(platform.revealed.empty());
}

TEST(PreviewContentTest, ImageTextAndNothing) {
    TempFolder temp;
    QImage image(1400, 200, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    const std::string imagePath = temp.write("wide.png", png.toStdString());
    auto content = PreviewContent::load(imagePath);
    ASSERT_EQ(content.kind, PreviewContent::Kind::image);
    EXPECT_EQ(content.image.width(), 668);  // scaled to fit, aspect kept
    // The width shrinks from 1400 to 668, so the height becomes 200 * 668 / 1400 = 95.4, which
    // gives 95.
    EXPECT_EQ(content.image.height(), 95);

    content = PreviewContent::load(temp.write("notes.txt", "first line\n<b>not bold</b>\n"));
    ASSERT_EQ(content.kind, PreviewContent::Kind::text);
    EXPECT_EQ(content.text, QStringLiteral("first line\n<b>not bold</b>\n"));
    EXPECT_FALSE(content.truncated);

    // Ten bytes over the cap: exactly kTextCap characters are kept and the flag reports the cut.
    content = PreviewContent::load(temp.write("big.log", std::string(PreviewContent::kTextCap + 10, 'a')));
    ASSERT_EQ(content.kind, PreviewContent::Kind::text);
    EXPECT_EQ(content.text.size(), PreviewContent::kTextCap);
    EXPECT_TRUE(content.truncated);

    // A stray byte that is not UTF-8 does not make the file binary; it is replaced and the rest is
    // shown.
    content = PreviewContent::load(temp.write("latin1.txt", "caf\xe9 au lait"));
    ASSERT_EQ(content.kind, PreviewContent::Kind::text);
    EXPECT_EQ(content.text, QStringLiteral("caf\uFFFD au lait"));

    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end and leave an empty file.
    EXPECT_EQ(PreviewContent::load(temp.write("blob.bin", std::string("\x00\x01\x02", 3))).kind,
              PreviewContent::Kind::none);
    EXPECT_EQ(PreviewContent::load(temp.path() + "/missing").kind, PreviewContent::Kind::none);
    EXPECT_EQ(PreviewContent::load(temp.make("folder")).kind, PreviewContent::Kind::none);
    // A device is no regular file. Reading /dev/zero to its end would never finish, so the loader
    // has to turn it down or stop by itself.
    EXPECT_EQ(PreviewContent::load("/dev/zero").kind, PreviewContent::Kind::none);
}

TEST(AllocationDetailsTextsTest, ValueAndNotes) {
    using Summary = diskcore::StorageAllocationSummary;
    // Without a summary the value is unknown and the note on rescanning appears.
    auto none = AllocationDetailsTexts::make(std::nullopt);
    EXPECT_EQ(none.value, "Unknown");
    EXPECT_FALSE(none.sharedLabel);
    EXPECT_TRUE(none.rescanNote);

    auto exclusive = AllocationDetailsTexts::make(Summary{4096, 0, false});
    // 4096 bytes are shown in units of 1024, as 4 KB.
    EXPECT_EQ(exclusive.value, "4 KB");
    EXPECT_FALSE(exclusive.sharedLabel);
    EXPECT_FALSE(exclusive.rescanNote);
    EXPECT_TRUE(exclusive.closing.starts_with("Exclusive bytes exclude known sharing"));

    // A summary exists but its exclusive size is unknown. The value reads the same as with no
    // summary, but sharing explains it, so the note on rescanning stays away.
    auto shared = AllocationDetailsTexts::make(Summary{std::nullopt, 3, false});
    EXPECT_EQ(shared.value, "Unknown");
    EXPECT_EQ(shared.sharedLabel, "3 file entries share storage");
    EXPECT_TRUE(shared.sharedNote);
    EXPECT_FALSE(shared.rescanNote);
    // One entry takes the singular noun and verb; 1204 gets a thousands separator.
    EXPECT_EQ(AllocationDetailsTexts::make(Summary{0, 1, false}).sharedLabel, "1 file entry shares storage");
    EXPECT_EQ(AllocationDetailsTexts::make(Summary{0, 1204, false}).sharedLabel, "1,204 file entries share storage");
}

TEST(SizeExplanationViewTest, OnlyTheMeasuresWithoutAccountingOrScan) {
    // Both inputs are missing, so the view must build without reading the null scan and show just
    // its four general texts, headed by the title.
    SizeExplanationView view(std::nullopt, nullptr);
    const QStringList texts = view.texts();
    ASSERT_EQ(texts.size(), 4);
    EXPECT_EQ(texts.front(), QStringLiteral("Two ways to measure size"));
}

}  // namespace
}  // namespace zizarer::test
