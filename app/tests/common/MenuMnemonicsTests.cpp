// SPDX-License-Identifier: MIT
// The context menus' mnemonics: each entry gets a letter of its own when
// the menu shows, and the letter triggers it.
#include <gtest/gtest.h>

#include <QKeySequence>
#include <QMenu>
#include <QSet>
#include <QTest>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/StorageItemMenu.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

TEST(MenuMnemonics, EachEntryGetsALetterNoOtherEntryUses) {
    struct Case {
        QStringList entries;
        QStringList marked;
    };
    const Case cases[] = {
        {{"Inspect", "Open Folder", "Reveal in File Manager", "Add to Cleanup"},
         {"&Inspect", "&Open Folder", "&Reveal in File Manager", "&Add to Cleanup"}},
        // A word's first letter taken: the next word's, else any letter.
        {{"Copy Path", "Copy Name", "Copy"}, {"&Copy Path", "Copy &Name", "C&opy"}},
        // One that has a mnemonic keeps it, and its letter is taken.
        {{"Kill", "&Keep"}, {"K&ill", "&Keep"}},
        // A literal ampersand stays literal.
        {{"Tom && Jerry", "Thumbnails"}, {"&Tom && Jerry", "T&humbnails"}},
        // No letter left: the entry goes without.
        {{"a", "A", "…"}, {"&a", "A", "…"}},
    };
    for (const Case& c : cases) {
        QMenu menu;
        for (const QString& entry : c.entries) {
            menu.addAction(entry);
        }
        menu.addSeparator();
        assignMnemonics(&menu);
        QStringList texts;
        for (QAction* action : menu.actions()) {
            if (!action->isSeparator()) {
                texts << action->text();
            }
        }
        EXPECT_EQ(texts, c.marked) << c.entries.join(" | ").toStdString();
    }
    // What the owner reads (and the window probe reports).
    EXPECT_EQ(shownText(QStringLiteral("Add to &Cleanup")), QStringLiteral("Add to Cleanup"));
    EXPECT_EQ(shownText(QStringLiteral("&Tom && Jerry")), QStringLiteral("Tom & Jerry"));
}

class ItemMenuMnemonics : public ModelTest {};

// The item menu as the owner opens it: every entry has a letter of its own,
// and pressing "a" adds the item to the cleanup.
TEST_F(ItemMenuMnemonics, TheItemMenusLettersAreUniqueAndTriggerTheirEntries) {
    TreeBuilder tree("/data");
    const int64_t file = tree.file(0, "report.pdf", 8192, 5000);
    scanTo(tree.build());
    QWidget window;
    window.show();
    std::unique_ptr<QMenu> menu(makeStorageItemMenu(model(), model().scan()->nodes[static_cast<size_t>(file)], &window));
    menu->popup(window.mapToGlobal(QPoint(10, 10)));
    ASSERT_TRUE(uitest::waitFor([&] { return menu->isVisible(); }));
    QSet<QString> letters;
    QAction* add = nullptr;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || !action->isEnabled()) {
            continue;
        }
        const QString letter = QKeySequence::mnemonic(action->text()).toString().toLower();
        EXPECT_FALSE(letter.isEmpty()) << action->text().toStdString();
        EXPECT_FALSE(letters.contains(letter)) << action->text().toStdString();
        letters.insert(letter);
        add = uitest::entryText(action) == QStringLiteral("Add to Cleanup") ? action : add;
    }
    ASSERT_NE(add, nullptr);
    const QString letter = QKeySequence::mnemonic(add->text()).toString();
    ASSERT_FALSE(letter.isEmpty());
    QTest::keyClick(menu.get(), letter.at(0).toLatin1());
    ASSERT_TRUE(uitest::waitFor([&] { return model().staged().count(file) && !model().busy(); }));
}

}  // namespace
}  // namespace zizarer::test
