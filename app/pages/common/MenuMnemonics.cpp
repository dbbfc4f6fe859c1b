// SPDX-License-Identifier: MIT
#include "pages/common/MenuMnemonics.h"

#include <QAction>
#include <QMenu>
#include <QSet>

namespace zizarer {

namespace {

// The position in `text` of the letter the entry's mnemonic marks, or -1.
qsizetype markedLetter(const QString& text) {
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (text[i + 1] != QLatin1Char('&')) {
                return i + 1;
            }
            ++i;  // "&&" is a literal ampersand
        }
    }
    return -1;
}

// Where a new mnemonic goes in `text`: the first free word-initial letter,
// else the first free letter; -1 when none is free.
qsizetype freeLetter(const QString& text, const QSet<QChar>& taken) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool wordStart = i == 0 || !text[i - 1].isLetterOrNumber();
        if (wordStart && text[i].isLetter() && !taken.contains(text[i].toLower())) {
            return i;
        }
    }
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isLetter() && !taken.contains(text[i].toLower())) {
            return i;
        }
    }
    return -1;
}

}  // namespace

QString shownText(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&') && i + 1 < text.size()) {
            ++i;  // the marked letter, or the second "&" of a literal one
        }
        shown += text[i];
    }
    return shown;
}

void assignMnemonics(QMenu* menu) {
    QSet<QChar> taken;
    QList<QAction*> missing;
    for (QAction* action : menu->actions()) {
        if (action->isSeparator() || action->text().isEmpty()) {
            continue;
        }
        const qsizetype marked = markedLetter(action->text());
        if (marked >= 0) {
            taken.insert(action->text()[marked].toLower());
        } else {
            missing << action;
        }
    }
    for (QAction* action : missing) {
        // The text as shown: every "&" in it is already a doubled, literal one.
        const QString text = action->text();
        QString shown = text;
        shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
        const qsizetype at = freeLetter(shown, taken);
        if (at < 0) {
            continue;
        }
        taken.insert(shown[at].toLower());
        QString marked = shown.left(at);
        marked.replace(QLatin1Char('&'), QStringLiteral("&&"));
        QString rest = shown.mid(at);
        rest.replace(QLatin1Char('&'), QStringLiteral("&&"));
        action->setText(marked + QLatin1Char('&') + rest);
    }
}

void giveMnemonics(QMenu* menu) {
    QObject::connect(menu, &QMenu::aboutToShow, menu, [menu] {
        assignMnemonics(menu);
        for (QAction* action : menu->actions()) {
            if (QMenu* sub = action->menu(); sub && !sub->property("zizarerMnemonics").toBool()) {
                sub->setProperty("zizarerMnemonics", true);
                giveMnemonics(sub);
            }
        }
    });
}

}  // namespace zizarer
