// SPDX-License-Identifier: MIT
// Keyboard mnemonics for the entries of the pages' context menus.
#pragma once

#include <QString>

class QMenu;

namespace zizarer {

// Each time `menu` is about to show, every entry without a mnemonic gets
// one (so entries added or renamed later get theirs too): the first letter
// of one of its words that no other entry of the menu uses, else any letter
// not used yet; none when every letter is taken. An entry that has one
// keeps it; a literal "&" in a text stays literal. Submenus get theirs when
// they show. Interface thread.
void giveMnemonics(QMenu* menu);

// An entry's text as the owner reads it: the mnemonic's "&" left out, a
// doubled "&&" read as one.
QString shownText(const QString& text);

// The entries' mnemonics at once (giveMnemonics() calls it before each
// showing).
void assignMnemonics(QMenu* menu);

}  // namespace zizarer
