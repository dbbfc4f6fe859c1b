// SPDX-License-Identifier: MIT
// The Easy Move sheet offscreen: what each model state shows and enables.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QLabel>
#include <QTest>

#include "model/easyMove/EasyMoveModel.h"
#include "pages/easyMove/EasyMoveView.h"

namespace zizarer::test {
namespace {

using diskcore::EasyMovePlan;
using diskcore::EasyMoveRecord;
using Phase = EasyMoveRecord::Phase;

// Checks which texts, buttons and check boxes the Easy Move sheet presents for the state a test
// puts into its model. The engine below answers each call with an empty result, so the plans and
// records on the sheet are those set by hand. A test normally fills the model, calls open() to
// build a view over it, then looks widgets up by their text. The lookup helpers call refreshNow()
// first, so a change made to the model after open() is taken in before they search.
struct NoEngine final : EasyMoveEngine {
    std::vector<EasyMoveRecord> history() override { return {}; }
    EasyMovePlan prepare(const diskcore::EasyMoveRequest&, const diskcore::CancellationToken&) override { return {}; }
    EasyMoveRecord execute(const EasyMovePlan&, const diskcore::CancellationToken&) override { return {}; }
    EasyMoveRecord rollback(const diskcore::Uuid&, const diskcore::CancellationToken&) override { return {}; }
};

// Each call draws a new random id, so two plans with the same name still count as different ones.
// The name ends both paths: "Photos" gives /data/Photos and /media/backup/Photos, which the reveal
// check relies on.
EasyMovePlan plan(bool copy, const std::string& name = "Photos") {
    EasyMovePlan p;
    p.id = diskcore::Uuid::random();
    p.source = "/data/" + name;
    p.destination = "/media/backup/" + name;
    p.bytes = 2048;
    p.copyRequired = copy;
    return p;
}

// The plan inside is made with copyRequired set, whatever the phase. Without a message the record
// carries nullopt, not an empty string.
EasyMoveRecord record(Phase phase, std::optional<std::string> message = std::nullopt,
                      const std::string& name = "Photos") {
    EasyMoveRecord r;
    r.plan = plan(true, name);
    r.phase = phase;
    r.message = std::move(message);
    return r;
}

class EasyMoveViewTest : public ::testing::Test {
protected:
    // The model is given a factory rather than an engine. It is declared before the view so that
    // the view built over it is destroyed first.
    EasyMoveModel model{[] { return std::make_unique<NoEngine>(); }};
    std::unique_ptr<EasyMoveView> view;
    // The paths handed to the view's reveal callback, in the order of the clicks.
    std::vector<std::string> revealed;

    // A second call in the same test builds the new view before the old one is destroyed, so
    // pointers to widgets of the earlier view must not be kept across it.
    void open() {
        view = std::make_unique<EasyMoveView>(model, [this](const std::string& p) { revealed.push_back(p); });
        view->refreshNow();
    }
    // Gives the first match in findChildren order, by text or by accessible name, and nullptr when
    // none is presented. With several records this is the button of just one of them.
    QAbstractButton* button(const QString& text) {
        view->refreshNow();
        for (auto* b : view->findChildren<QAbstractButton*>()) {
            // Most tests do not show the view, so isVisible() is false for its children.
            // isVisibleTo() asks instead whether the child would appear if the view did.
            if (b->isVisible() == false && !b->isVisibleTo(view.get())) continue;
            if (b->text() == text || b->accessibleName() == text) return b;
        }
        return nullptr;
    }
    // The whole text of a single label has to match; a sentence that is only part of a longer
    // label does not count.
    bool shows(const QString& text) {
        view->refreshNow();
        for (auto* l : view->findChildren<QLabel*>()) {
            if (l->isVisibleTo(view.get()) && l->text() == text) return true;
        }
        return false;
    }
    // The first check box presented, or nullptr, so callers must be in a review state before using
    // the result.
    QCheckBox* acknowledgement() {
        view->refreshNow();
        auto boxes = view->findChildren<QCheckBox*>();
        for (auto* b : boxes) {
            if (b->isVisibleTo(view.get())) return b;
        }
        return nullptr;
    }
};

TEST_F(EasyMoveViewTest, AnEmptyHistoryShowsItsEmptyStateAndOnlyDone) {
    open();
    EXPECT_TRUE(shows("Easy Move"));
    EXPECT_TRUE(shows("No moved items yet"));
    int buttons = 0;
    // A check box is a QAbstractButton too, so a count of 1 also rules out a stray
    // acknowledgement. The calls to shows() above have already refreshed the view.
    for (auto* b : view->findChildren<QAbstractButton*>()) buttons += b->isVisibleTo(view.get()) ? 1 : 0;
    EXPECT_EQ(buttons, 1);
    ASSERT_TRUE(button("Done"));
}

TEST_F(EasyMoveViewTest, AMoveIsConfirmedOnlyAfterItsOwnAcknowledgement) {
    struct Case {
        bool copy;
        const char* sizeLine;
        bool warning;
    } cases[] = {{true, "2.0 KB · Checksum-verified copy between volumes", false},
                 {false, "2.0 KB · Same-volume move", true}};
    for (const Case& c : cases) {
        model.setPlan(plan(c.copy));
        open();
        EXPECT_TRUE(shows("Review move"));
        // Compared with the flag instead of just expected, so the sentence must appear for the
        // same-volume plan and must be absent for the copy.
        EXPECT_EQ(shows("This destination is on the same volume. Moving here does not reclaim space on that volume."),
                  c.warning);
        ASSERT_TRUE(button("Move and Leave Link"));
        EXPECT_FALSE(button("Move and Leave Link")->isEnabled());
        acknowledgement()->setChecked(true);
        EXPECT_TRUE(button("Move and Leave Link")->isEnabled());
        model.setPlan(plan(c.copy, "Other"));  // another review: the tick goes
        EXPECT_FALSE(button("Move and Leave Link")->isEnabled());
        // acknowledged() is read without a refresh of its own; the button() call just before has
        // already brought the new plan into the view.
        EXPECT_FALSE(view->acknowledged());
    }
}

TEST_F(EasyMoveViewTest, WhileBusyOnlyCancellingAndRevealingStayEnabled) {
    // A completed record supplies the Restore… and Reveal Destination buttons whose enabled state
    // is compared below.
    model.setRecords({record(Phase::completed)});
    model.setBusy(true);
    model.setStatus("Restoring the destination’s current contents…");
    open();
    EXPECT_FALSE(button("Done")->isEnabled());
    EXPECT_FALSE(button("Restore…")->isEnabled());
    EXPECT_TRUE(button("Reveal Destination")->isEnabled());
    ASSERT_TRUE(button("Cancel operation"));
    button("Cancel operation")->click();
    EXPECT_TRUE(shows("Cancellation requested. Waiting for the current safe stopping point…"));
    // Set before Escape, so that a true value afterwards means the key left the sheet open.
    model.setPresented(true);
    QTest::keyClick(view.get(), Qt::Key_Escape);
    EXPECT_TRUE(model.isPresented()) << "a running operation keeps its sheet";
    button("Reveal Destination")->click();
    // Comparing the whole vector demands exactly one reveal, and of the destination rather than
    // the source.
    EXPECT_EQ(revealed, std::vector<std::string>{"/media/backup/Photos"});
}

TEST_F(EasyMoveViewTest, EachRecordShowsItsStateAndItsRestoreButton) {
    model.setRecords({record(Phase::completed), record(Phase::restored, "Kept."), record(Phase::linked)});
    open();
    EXPECT_TRUE(shows("Linked"));
    EXPECT_TRUE(shows("Restored"));
    EXPECT_TRUE(shows("Recovery available"));
    EXPECT_TRUE(shows("Kept."));
    EXPECT_TRUE(button("Restore…"));
    EXPECT_TRUE(button("Recover / Restore…"));
    // Three records must give two buttons. A completed record offers "Restore…", as in the busy
    // test, which leaves "Recover / Restore…" to the linked one.
    int restores = 0;
    for (auto* b : view->findChildren<QAbstractButton*>()) {
        restores += b->isVisibleTo(view.get()) && (b->text() == "Restore…" || b->text() == "Recover / Restore…");
    }
    EXPECT_EQ(restores, 2) << "a restored record offers none";
}

TEST_F(EasyMoveViewTest, TheHistoryNamesTheRecordsItLeavesOut) {
    const std::string sentence = "Move history leaves out a record it cannot read: /j/A.json (not a regular file).";
    // The sentence has to appear with and without readable records, while the empty state belongs
    // to the count of 0 only.
    for (size_t records : {size_t(0), size_t(1)}) {
        model.setRecords(std::vector<EasyMoveRecord>(records, record(Phase::completed)));
        model.setUnreadable({{"A.json", "/j/A.json", "not a regular file"}});
        open();
        EXPECT_TRUE(shows(QString::fromStdString(sentence))) << records << " records";
        EXPECT_EQ(shows("No moved items yet"), records == 0);
        // The view is not reopened here: the refresh inside shows() must take the sentence away.
        model.setUnreadable({});
        EXPECT_FALSE(shows(QString::fromStdString(sentence)));
    }
}

// A thousand records: only those on screen (and a few beside them) exist as
// widgets, yet every record is reached, by scrolling and by Tab alone.
TEST_F(EasyMoveViewTest, ALongHistoryBuildsOnlyTheRecordsOnScreenAndTabReachesTheRest) {
    std::vector<EasyMoveRecord> records;
    for (int i = 0; i < 1000; ++i) {
        // Phases repeat every three records, so items 0, 24 and 999, all multiples of 3, are
        // completed and have a "Restore…" button. Every fifth record also has a message, which
        // makes the rows differ.
        records.push_back(record(i % 3 == 0 ? Phase::completed : i % 3 == 1 ? Phase::copying : Phase::restored,
                                 i % 5 == 0 ? std::optional<std::string>("Original retained.") : std::nullopt,
                                 "Item " + std::to_string(i)));
    }
    open();
    // Focus, scrolling and isVisible() need a window that is really shown, unlike in the other
    // tests.
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    QTest::qWait(50);  // the sheet's own reload (of an empty journal) lands first
    model.setRecords(records);
    view->refreshNow();
    QApplication::processEvents();
    // The sheet is shown here: what a rebuild makes appears on the next turn.
    auto shownButton = [&](const QString& name) -> QAbstractButton* {
        QApplication::processEvents();
        for (auto* b : view->findChildren<QAbstractButton*>()) {
            if (b->isVisible() && b->accessibleName() == name) return b;
        }
        return nullptr;
    };
    // Counts visible reveal buttons as a measure of the rows that exist, to be held under 20 out
    // of 1000.
    auto built = [&] {
        int reveals = 0;
        for (auto* b : view->findChildren<QAbstractButton*>()) {
            reveals += b->isVisible() && b->text() == "Reveal Destination";
        }
        return reveals;
    };
    EXPECT_GT(built(), 0);
    EXPECT_LT(built(), 20) << "rows far from the screen are not built";

    auto* list = view->findChild<QAbstractScrollArea*>(QStringLiteral("easy-move-history"));
    ASSERT_TRUE(list);
    list->verticalScrollBar()->setValue(list->verticalScrollBar()->maximum());
    QApplication::processEvents();
    ASSERT_TRUE(shownButton("Restore… Item 999")) << "the last record is built once scrolled to";
    EXPECT_LT(built(), 20);

    list->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    ASSERT_TRUE(shownButton("Restore… Item 0"));
    shownButton("Restore… Item 0")->setFocus();
    // Fewer than 20 rows exist at a time, so reaching item 24 from item 0 needs rows made on the
    // way. The key goes to whatever has focus at that moment, and 200 presses bound the loop if
    // focus stops advancing.
    for (int i = 0; i < 200 && QApplication::focusWidget()->accessibleName() != "Restore… Item 24"; ++i) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QApplication::processEvents();
    }
    QWidget* focused = QApplication::focusWidget();
    ASSERT_EQ(focused->accessibleName(), "Restore… Item 24") << "Tab runs on through the records";
    // The button's rectangle is moved into viewport coordinates; contains() then holds only if all
    // of it lies inside.
    const QRect shown(focused->mapTo(list->viewport(), QPoint(0, 0)), focused->size());
    EXPECT_TRUE(list->viewport()->rect().contains(shown)) << "the list scrolls to the focused record";
    EXPECT_LT(built(), 20);
}

TEST_F(EasyMoveViewTest, ABatchOfOneReadsAsTheOwnerWroteIt) {
    model.setBatchPlans({plan(true)});
    open();
    EXPECT_TRUE(shows("Easy Move"));
    // The count is put into a fixed sentence, so one plan still reads "copies".
    EXPECT_TRUE(shows("Review 1 duplicate copies"));
    EXPECT_FALSE(button("Move Selected Copies")->isEnabled());
    acknowledgement()->setChecked(true);
    EXPECT_TRUE(button("Move Selected Copies")->isEnabled());
    button("Cancel Review")->click();
    // Cancelling is checked in the model: the batch itself is emptied, not just its review hidden.
    EXPECT_TRUE(model.batchPlans().empty());
}

}  // namespace
}  // namespace zizarer::test
