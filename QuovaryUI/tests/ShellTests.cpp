// SPDX-License-Identifier: MIT
// The application shell: its records, initials, the caller's selection and
// keyboard navigation in the sidebar.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>
#include <memory>

#include "TestApp.h"
#include "quovaryui/dashboard/QVAppShell.h"
#include "quovaryui/motion/QVMotion.h"
#include "quovaryui/theme/QVTheme.h"

using namespace quovary;

// Each row pairs a name with the exact initials expected. Case is kept as written, so "north wind"
// gives "nw". Leading, trailing and repeated spaces make no empty words, and a third word adds
// nothing: "  Ada   King  Lovelace " gives "AK".
TEST(AppShell, InitialsCountGraphemesAndSplitOnlyAtSpaces) {
    const struct {
        const char* name;
        const char* initials;
    } cases[] = {
        {"north wind", "nw"},
        {"Alpha", "A"},
        {"", ""},
        {"    ", ""},
        {"  Ada   King  Lovelace ", "AK"},
        {"tab\tseparated words", "tw"},  // a tab does not split
        {"Zo\u00eb Ann", "ZA"},
        {"e\u0301mile zola", "e\u0301z"},  // a combining accent stays with its letter
        {"\U0001F468\u200D\U0001F469\u200D\U0001F467 Family",
         "\U0001F468\u200D\U0001F469\u200D\U0001F467F"},
        {"\U0001F1EB\U0001F1F7 paris", "\U0001F1EB\U0001F1F7p"},  // a flag is one character
        {"\U0001D49Clpha \u03b2eta", "\U0001D49C\u03b2"},         // outside the basic plane
        {"\u00a0no break", "\u00a0b"},                            // only U+0020 splits
    };
    for (const auto& c : cases) {
        // Both columns go through fromUtf8, so the comparison is between whole strings, and one
        // initial may be several code points long, as with the joined family emoji.
        EXPECT_EQ(QVAppShell::initials(QString::fromUtf8(c.name)), QString::fromUtf8(c.initials))
            << c.name;
    }
}

TEST(AppShell, HeadingsTakeThePalettesCase) {
    const struct {
        const char* title;
        bool lowercase;
        const char* shown;
    } cases[] = {
        {"Workspace", false, "WORKSPACE"},
        {"Workspace", true, "workspace"},
        {"Stra\u00dfe", false, "STRASSE"},
        {"\u00c9T\u00c9", true, "\u00e9t\u00e9"},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(QVAppShell::headingText(QString::fromUtf8(c.title), c.lowercase),
                  QString::fromUtf8(c.shown))
            << c.title;
    }
}

// An item given no id takes its label as id, while an explicit id wins, as "runs" does over
// "Runs".
TEST(AppShell, RecordsDefaultTheirKeys) {
    const QVNavItem plain(QStringLiteral("Overview"));
    EXPECT_EQ(plain.id, QStringLiteral("Overview"));
    EXPECT_FALSE(plain.systemImage);
    EXPECT_FALSE(plain.count);
    EXPECT_EQ(QVNavItem("Runs", QStringLiteral("runs"), std::nullopt, 0).id,
              QStringLiteral("runs"));
    // These two items differ in their count alone, so equality has to take the count in.
    EXPECT_NE(QVNavItem("A", std::nullopt, std::nullopt, 1),
              QVNavItem("A", std::nullopt, std::nullopt, 2));

    // A section's id is its title if it has one, else the id of its first item, else empty. The
    // second row shows the middle step: with no title, the explicit "b" of the first item is used
    // and "C" plays no part.
    const struct {
        QVNavSection section;
        const char* id;
    } sections[] = {
        {QVNavSection(QStringLiteral("Library"), {QVNavItem("A")}), "Library"},
        {QVNavSection(std::nullopt, {QVNavItem("B", QStringLiteral("b")), QVNavItem("C")}), "b"},
        {QVNavSection(std::nullopt, {}), ""},
        {QVNavSection(QString(), {QVNavItem("D")}), ""},  // an empty title is still a title
    };
    for (const auto& s : sections) {
        EXPECT_EQ(s.section.id(), QString::fromUtf8(s.id));
    }
}

namespace {

// A shown shell over a selection that starts out empty. Its three sections hold two, one and no
// items, so there are three rows, and the rows at indexes 1 and 2 lie in different sections.
struct ShellRig {
    ShellRig() {
        // The application has to exist before the first widget is constructed.
        test::app();
        // This source is global rather than the shell's own, so it is set before the shell is
        // built and the destructor puts an empty one back for the tests that follow.
        QVMotion::setReduceMotionSource([] { return true; });
        selection = std::make_unique<QVSelection>();
        shell = std::make_unique<QVAppShell>(
            QStringLiteral("Quovary"), std::nullopt,
            QList<QVNavSection>{
                QVNavSection(
                    QStringLiteral("Workspace"),
                    {QVNavItem("Overview", QStringLiteral("overview"), QStringLiteral("house"), 3),
                     QVNavItem("Runs", std::nullopt, std::nullopt, 0)}),
                QVNavSection(std::nullopt, {QVNavItem("Settings", std::nullopt, std::nullopt, -2)}),
                QVNavSection(QStringLiteral("Empty"), {})},
            selection.get(), QVShellUser{QStringLiteral("Ada Lovelace"), QStringLiteral("Admin")},
            new QWidget);
        qvTheme(shell.get(), QVPalette::base());
        shell->resize(1000, 640);
        shell->show();
        // A widget reports focus only while its window is active, and the keyboard test relies on
        // hasFocus().
        QApplication::setActiveWindow(shell.get());
    }
    ~ShellRig() { QVMotion::setReduceMotionSource({}); }

    // Gives the labels of the checked rows, not their keys: selecting "overview" yields
    // "Overview". It walks every row, so two rows checked at once would show up as two entries.
    QStringList checked() const {
        QStringList ids;
        for (QAbstractButton* row : shell->rows()) {
            if (row->isChecked()) {
                ids.append(row->text());
            }
        }
        return ids;
    }

    // Declared before the shell so that it is destroyed after it, since members go in reverse
    // order. A test that wants the selection gone first resets it by hand.
    std::unique_ptr<QVSelection> selection;
    std::unique_ptr<QVAppShell> shell;
};

}  // namespace

TEST(AppShell, RowsFollowAndSetTheCallersSelection) {
    ShellRig rig;
    ASSERT_EQ(rig.shell->rows().size(), 3);
    EXPECT_TRUE(rig.checked().isEmpty());

    rig.selection->setValue(QStringLiteral("Runs"));  // an item without id is keyed by its label
    EXPECT_EQ(rig.checked(), QStringList{QStringLiteral("Runs")});
    rig.selection->setValue(
        QStringLiteral("Overview"));  // a label is not the key when an id is given
    EXPECT_TRUE(rig.checked().isEmpty());
    rig.selection->setValue(std::nullopt);
    EXPECT_TRUE(rig.checked().isEmpty());

    // The spies start after the direct setValue calls above, so they count only the clicks. The
    // first click moves the value from nothing to "overview" and raises both signals; the second
    // assigns the same value, which leaves two assigned and one changed.
    QSignalSpy assigned(rig.selection.get(), &QVSelection::assigned);
    QSignalSpy changed(rig.selection.get(), &QVSelection::changed);
    QTest::mouseClick(rig.shell->rows()[0], Qt::LeftButton);
    EXPECT_EQ(rig.selection->value(), std::optional<QString>(QStringLiteral("overview")));
    EXPECT_EQ(rig.checked(), QStringList{QStringLiteral("Overview")});
    // Choosing the selected row again assigns again and never clears it.
    QTest::mouseClick(rig.shell->rows()[0], Qt::LeftButton);
    EXPECT_EQ(assigned.count(), 2);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_TRUE(rig.shell->rows()[0]->isChecked());

    // The selection may go before the shell: nothing is selected, a click
    // assigns nothing and nothing breaks.
    rig.selection.reset();
    QTest::mouseClick(rig.shell->rows()[1], Qt::LeftButton);
    // A checkable button checks itself when clicked, so the row must end up unchecked even with no
    // selection left to correct it.
    EXPECT_FALSE(rig.shell->rows()[1]->isChecked());
}

// The steps form one walk: each key goes to whichever widget holds focus after the step before, so
// their order matters. The walk ends on the last row, where Return chooses "Settings"; Up then
// leads to "Runs", which Space chooses.
TEST(AppShell, KeyboardMovesBetweenRowsAndChooses) {
    ShellRig rig;
    const auto& rows = rig.shell->rows();
    rows[0]->setFocus();
    ASSERT_TRUE(rows[0]->hasFocus());
    const struct {
        Qt::Key key;
        int focused;
    } steps[] = {
        {Qt::Key_Up, 0},                       // stays on the first row
        {Qt::Key_Down, 1}, {Qt::Key_Down, 2},  // across sections
        {Qt::Key_Down, 2},                     // stays on the last row
        {Qt::Key_Home, 0}, {Qt::Key_End, 2},
    };
    for (const auto& step : steps) {
        QTest::keyClick(QApplication::focusWidget(), step.key);
        EXPECT_TRUE(rows[step.focused]->hasFocus()) << step.key;
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(rig.selection->value(), std::optional<QString>(QStringLiteral("Settings")));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
    EXPECT_EQ(rig.selection->value(), std::optional<QString>(QStringLiteral("Runs")));

    // Tab reaches the rows one by one.
    rows[0]->setFocus();
    // Focus was put back on the first row, so the second must be the very next stop in the tab
    // order.
    QTest::keyClick(rows[0], Qt::Key_Tab);
    EXPECT_TRUE(rows[1]->hasFocus());
}

TEST(AppShell, SidebarStartsAtItsIdealWidthWithinItsBounds) {
    ShellRig rig;
    QSplitter* splitter = rig.shell->splitter();
    // Read before any sizes are set, since the loop below changes the width.
    EXPECT_EQ(rig.shell->sidebar()->width(), QVAppShell::kSidebarIdeal);
    // Requests beyond either bound are held at that bound, while 260 lies between them and is kept
    // exactly. Each pair adds up to 1000, the width the rig gives the shell.
    for (const auto& [drag, expected] :
         {std::pair{600, QVAppShell::kSidebarMaximum}, std::pair{50, QVAppShell::kSidebarMinimum},
          std::pair{260, 260}}) {
        splitter->setSizes({drag, 1000 - drag});
        EXPECT_EQ(rig.shell->sidebar()->width(), expected) << drag;
    }
    ASSERT_NE(rig.shell->userRow(), nullptr);
    EXPECT_EQ(rig.shell->userRow()->accessibleName(), QStringLiteral("Ada Lovelace"));
    // Without a user there is no user row.
    QVAppShell bare(QStringLiteral("X"), std::nullopt, {}, nullptr, std::nullopt, nullptr);
    // This shell has no sections, selection, user or content, so building one must cope with null
    // and empty arguments. It is never shown.
    EXPECT_EQ(bare.userRow(), nullptr);
    EXPECT_TRUE(bare.rows().isEmpty());
}

// Forty rows cannot fit in a window 300 high, so End moves focus to a row that starts out of view
// and the list has to scroll.
TEST(AppShell, KeyboardFocusScrollsTheListToTheRow) {
    test::app();
    QList<QVNavItem> items;
    for (int i = 0; i < 40; ++i) {
        items.append(QVNavItem(QStringLiteral("Item %1").arg(i)));
    }
    QVSelection selection;
    QVAppShell shell(QStringLiteral("Long"), std::nullopt, {QVNavSection(std::nullopt, items)},
                     &selection, std::nullopt, new QWidget);
    shell.resize(800, 300);
    shell.show();
    QApplication::setActiveWindow(&shell);
    // Lets the pending layout settle, so that the rows have their final places before the key is
    // sent.
    QApplication::processEvents();
    shell.rows().front()->setFocus();
    QTest::keyClick(shell.rows().front(), Qt::Key_End);
    QAbstractButton* last = shell.rows().back();
    ASSERT_TRUE(last->hasFocus());
    QWidget* viewport = shell.sectionList()->viewport();
    // The row's rectangle in viewport coordinates. It has to lie wholly inside the viewport, so a
    // row cut off at the bottom fails too.
    const QRect shown(last->mapTo(viewport, QPoint(0, 0)), last->size());
    EXPECT_TRUE(viewport->rect().contains(shown)) << shown.y();
    // The list scrolls without showing a bar, even though its rows overflow.
    EXPECT_EQ(shell.sectionList()->verticalScrollBar()->isVisible(), false);
}
