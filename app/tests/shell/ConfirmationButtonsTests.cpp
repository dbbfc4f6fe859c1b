// SPDX-License-Identifier: MIT
// The confirmations of destructive steps put their buttons in one order,
// the desktop's: the cleanup confirmation (through the platform's alert)
// lays out Cancel and its action as a button box of the desktop does, the
// order the Easy Move restore confirmation has; Escape answers Cancel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "UiTestSupport.h"
#include "model/CleanupTexts.h"
#include "shell/WidgetPlatform.h"

namespace zizarer {
namespace {

// Whether `first` sits left of `second` in a button box of the desktop's
// layout with these roles.
bool desktopPutsFirst(QDialogButtonBox::ButtonRole first, QDialogButtonBox::ButtonRole second) {
    QDialogButtonBox box;
    QPushButton* a = box.addButton(QStringLiteral("A"), first);
    QPushButton* b = box.addButton(QStringLiteral("B"), second);
    box.resize(400, 60);
    box.show();
    uitest::settle(20);
    return a->x() < b->x();
}

TEST(ConfirmationButtons, TheCleanupConfirmationHasTheDesktopsOrderAndEscapeCancels) {
    const bool cancelFirst = desktopPutsFirst(QDialogButtonBox::RejectRole, QDialogButtonBox::AcceptRole);
    struct Case {
        AlertRequest alert;
        int key;  // pressed in the box; 0 clicks the action
        size_t answer;
    };
    // The cleanup's own confirmation, the one with a permanent deletion, and
    // one whose buttons come the other way round.
    auto alertOf = [](const CleanupConfirmation& confirmation) {
        AlertRequest alert;
        alert.message = confirmation.message;
        alert.buttons = confirmation.buttons;
        return alert;
    };
    const AlertRequest trash = alertOf(cleanupConfirmation(2, false, 0, {}));
    const AlertRequest permanent = alertOf(cleanupConfirmation(2, true, 1, {}));
    AlertRequest reversed = trash;
    reversed.buttons = {trash.buttons[1], trash.buttons[0]};
    const Case cases[] = {
        {trash, 0, 1},
        {trash, Qt::Key_Escape, 0},
        {permanent, 0, 1},
        {permanent, Qt::Key_Escape, 0},
        {reversed, 0, 0},
        {reversed, Qt::Key_Escape, 1},
    };
    for (const Case& c : cases) {
        WidgetPlatform platform;
        bool cancelLeft = false;
        bool seen = false;
        QTimer::singleShot(50, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box) {
                return;
            }
            QAbstractButton *cancel = nullptr, *act = nullptr;
            for (QAbstractButton* button : box->buttons()) {
                (button->text() == QStringLiteral("Cancel") ? cancel : act) = button;
            }
            seen = cancel && act;
            cancelLeft = seen && cancel->mapToGlobal(QPoint()).x() < act->mapToGlobal(QPoint()).x();
            if (c.key) {
                QTest::keyClick(box, static_cast<Qt::Key>(c.key));
            } else if (act) {
                act->click();
            }
        });
        EXPECT_EQ(platform.showAlert(c.alert), c.answer) << c.alert.buttons.front();
        ASSERT_TRUE(seen);
        EXPECT_EQ(cancelLeft, cancelFirst) << "the order of a button box on this desktop";
    }
}

}  // namespace
}  // namespace zizarer
