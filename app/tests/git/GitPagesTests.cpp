// SPDX-License-Identifier: MIT
// The git worktree section and its review sheet, and the inspector's git
// evidence panel, offscreen.
#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <thread>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "model/git/GitEvidenceModel.h"
#include "model/git/GitWorktreeReviewModel.h"
#include "model/git/GitWorktreeSectionModel.h"
#include "pages/common/ProjectPageParts.h"
#include "pages/common/StorageButton.h"
#include "pages/common/UiText.h"
#include "pages/git/CheckoutPathLabel.h"
#include "pages/git/GitEvidenceView.h"
#include "pages/git/GitWorktreeReviewSheet.h"
#include "pages/git/GitWorktreeView.h"
#include "pages/inspector/InspectorView.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

using uitest::settle;
using uitest::waitFor;

diskcore::GitWorktreeReview reviewOf(std::vector<std::string> blockers) {
    diskcore::GitWorktreeReview review;
    review.candidate.path = "/home/me/code/feature";
    review.commonDirectory = "/home/me/code/repo/.git";
    review.changedEntries = 0;
    review.removalBlockers = std::move(blockers);
    return review;
}

// The scan holds the cases that matter for finding checkouts: a repository with a .git folder, a
// linked worktree with a .git file, a folder with a checkout further down, and a plain file.
class GitPagesTest : public ModelTest {
protected:
    void SetUp() override {
        TreeBuilder tree("/home/me/code");
        repo = tree.folder(0, "repo");
        tree.folder(repo, ".git");
        linked = tree.folder(0, "feature");
        // In a linked worktree .git is a file that points to the repository, not a folder, and it
        // has to count just the same.
        tree.file(linked, ".git", 64);
        deeper = tree.folder(0, "deeper");
        // The checkout is inner; deeper merely contains it and must not be taken for one.
        const int64_t inner = tree.folder(deeper, "inner");
        tree.folder(inner, ".git");
        file = tree.file(0, "notes.txt", 10);
        scanTo(tree.build());
    }

    int64_t repo = 0, linked = 0, deeper = 0, file = 0;
};

TEST_F(GitPagesTest, TheSheetShowsEachStateOfTheReview) {
    // The runner has no answer for any folder, because what the sheet shows comes from showState()
    // alone.
    GitWorktreeView view(model(), [](const std::string&, const std::vector<std::string>&) {
        return std::optional<std::string>();
    });
    view.show();
    GitWorktreeReviewModel& review = view.review();
    // `working`, `review` and `message` go into the model. The last four say whether the progress
    // line, the details and the remove button are visible, and whether Done is enabled.
    struct Case {
        const char* state;
        bool working;
        std::optional<diskcore::GitWorktreeReview> review;
        std::optional<std::string> message;
        bool progress, details, removal, done;
    };
    // Two rules run through the table: the remove button appears only with a review that has no
    // blockers, and Done is disabled just while work is going on. "removing" therefore shows the
    // button but will not let the sheet be closed.
    const Case cases[] = {
        {"inspecting", true, std::nullopt, std::nullopt, true, false, false, false},
        {"blocked", false, reviewOf({"Uncommitted changes.", "A lock."}), std::nullopt, false, true, false, true},
        {"clean", false, reviewOf({}), std::nullopt, false, true, true, true},
        {"removing", true, reviewOf({}), std::nullopt, true, true, true, false},
        {"failed", false, std::nullopt, std::string("Git failed."), false, false, false, true},
        {"removed", false, std::nullopt, std::string(GitWorktreeReviewModel::kRemovedNotice), false, false, false,
         true},
    };
    for (const auto& c : cases) {
        review.showState(true, c.working, c.review, c.message);
        settle();
        GitWorktreeReviewSheet* sheet = view.sheet();
        ASSERT_TRUE(sheet) << c.state;
        EXPECT_EQ(sheet->progressLine()->isVisible(), c.progress) << c.state;
        EXPECT_EQ(sheet->details()->isVisible(), c.details) << c.state;
        EXPECT_EQ(sheet->removeButton()->isVisible(), c.removal) << c.state;
        EXPECT_EQ(sheet->doneButton()->isEnabled(), c.done) << c.state;
        EXPECT_EQ(sheet->messageLabel()->isVisible(), c.message.has_value()) << c.state;
        if (c.review) {
            // Found by object name, so a missing or doubled blocker changes the count. The texts
            // are then compared in the order of the review.
            const auto blockers = sheet->details()->findChildren<QLabel*>(QStringLiteral("git-worktree-blocker"));
            ASSERT_EQ(blockers.size(), static_cast<qsizetype>(c.review->removalBlockers.size())) << c.state;
            for (qsizetype i = 0; i < blockers.size(); ++i) {
                EXPECT_EQ(blockers[i]->text().toStdString(), c.review->removalBlockers[static_cast<size_t>(i)]);
            }
        }
    }
    // Detached, missing and zero counts.
    review.showState(true, false, reviewOf({}), std::nullopt);
    settle();
    auto* sheet = view.sheet();
    auto row = [&](int i) {
        return sheet->details()->findChild<QLabel*>(QStringLiteral("git-worktree-row-") + QString::number(i))->text();
    };
    EXPECT_EQ(row(1), QStringLiteral("Detached HEAD"));
    // reviewOf() sets the changed entries to 0, and a known zero must read "0"; what it leaves
    // unset reads as unknown in the rows below.
    EXPECT_EQ(row(2), QStringLiteral("0"));
    EXPECT_EQ(row(3), QStringLiteral("Unknown / no upstream"));
    EXPECT_EQ(row(4), QStringLiteral("Unknown"));
    // The switch arms the button; off again disarms it.
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    sheet->acknowledgement()->click();
    EXPECT_TRUE(sheet->removeButton()->isEnabled());
    sheet->acknowledgement()->click();
    EXPECT_FALSE(sheet->removeButton()->isEnabled());
    // Esc and the close button leave it open; cancelling the confirmation
    // changes nothing.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // sendEvent() delivers the key straight to the sheet and returns when it has been handled, so
    // no keyboard focus is needed.
    QApplication::sendEvent(sheet, &escape);
    sheet->close();
    settle();
    EXPECT_TRUE(sheet->isVisible());
    // The switch was left off above, and the button does nothing until it is on again.
    sheet->acknowledgement()->click();
    sheet->removeButton()->click();
    ASSERT_TRUE(waitFor([&] { return sheet->confirmation() != nullptr; }));
    EXPECT_EQ(sheet->confirmation()->text(), QStringLiteral("Move this Git worktree to the Trash?"));
    // Cancel is the default button, so pressing Enter by habit removes nothing.
    EXPECT_EQ(sheet->confirmation()->defaultButton(), sheet->confirmation()->button(QMessageBox::Cancel));
    sheet->confirmation()->button(QMessageBox::Cancel)->click();
    settle();
    // After the cancel the review is still there, no work has started and the switch is still on,
    // so the owner can try again without starting over.
    EXPECT_TRUE(review.review().has_value());
    EXPECT_FALSE(review.working());
    EXPECT_TRUE(sheet->acknowledgement()->isChecked());
    // "Done" closes it; the next sheet starts with the switch off.
    sheet->doneButton()->click();
    settle();
    EXPECT_EQ(view.sheet(), nullptr);
    review.showState(true, false, reviewOf({}), std::nullopt);
    settle();
    ASSERT_TRUE(view.sheet());
    // The acknowledgement belongs to one sheet; carried over, it would arm the removal of a
    // worktree nobody has agreed to.
    EXPECT_FALSE(view.sheet()->acknowledgement()->isChecked());
}

TEST_F(GitPagesTest, TheSectionListsGroupsAndWaitsForTheModel) {
    // Answers for repo alone. Its text ends in a line break, as git's output does, which must not
    // show up in the tooltip checked below.
    GitWorktreeView view(model(), [](const std::string& folder, const std::vector<std::string>&) {
        return folder.ends_with("/repo") ? std::optional<std::string>("/home/me/code/repo/.git\n")
                                         : std::optional<std::string>();
    });
    view.show();
    // Both conditions are needed: before the first discovery nothing is loading either, but the
    // list is still empty.
    ASSERT_TRUE(waitFor([&] { return !view.section().groups().loading && !view.section().groups().value.empty(); }));
    settle();
    const auto repositories = view.findChildren<QLabel*>(QStringLiteral("git-worktrees-repository"));
    // One group for repo and one shared by the checkouts without an answer, feature and
    // deeper/inner.
    ASSERT_EQ(repositories.size(), 2);
    EXPECT_EQ(repositories[0]->toolTip(), QStringLiteral("/home/me/code/repo/.git"));
    EXPECT_EQ(repositories[1]->toolTip(), QStringLiteral("Repository metadata unavailable"));
    StorageButton* review = view.reviewButton("/home/me/code/repo");
    ASSERT_TRUE(review);
    EXPECT_TRUE(review->isEnabled());
    EXPECT_TRUE(view.refreshButton()->isEnabled());
    model().setBusy(true, testSeam());
    settle();
    // The button is looked up again after each change and not kept, since a refresh may put
    // another in its place.
    EXPECT_FALSE(view.reviewButton("/home/me/code/repo")->isEnabled());
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    model().setBusy(false, testSeam());
    settle();
    EXPECT_TRUE(view.reviewButton("/home/me/code/repo")->isEnabled());
}

// What the section shows, in order: the repositories' labels, and per row
// its path, size and button.
QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // Leaves out hidden widgets, such as replaced rows that wait for their deletion. It asks
        // relative to `root`, so the result does not depend on whether the window itself is on
        // show.
        if (!widget->isVisibleTo(root)) {
            continue;
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            texts << label->text();
        } else if (auto* button = qobject_cast<StorageButton*>(widget)) {
            // A button is listed by its accessible name, which contains the checkout's path, so a
            // comparison notices a button on the wrong row.
            texts << button->accessibleName();
        }
    }
    return texts;
}

// Many checkouts are listed a few rows per turn of the event loop, in the
// order of a list made at once; a new discovery while rows are still coming
// starts the list again, and the rows it replaced go.
TEST_F(GitPagesTest, ManyCheckoutsAreListedInStepsInTheirOrder) {
    TreeBuilder tree("/home/me/code");
    // More than two steps of ten rows, so the list cannot be complete when the discovery lands.
    constexpr int kCheckouts = 25;
    for (int i = 0; i < kCheckouts; ++i) {
        // The names run from c100 to c124. The three digits matter, because the runner reads a
        // checkout's number from the last three characters.
        const int64_t checkout = tree.folder(0, "c" + std::to_string(100 + i));
        tree.folder(checkout, ".git");
        tree.file(checkout, "f", 1000 + i);
    }
    scanTo(tree.build());
    // Three repositories by the checkout's number; every seventh has none.
    const diskcore::GitRunner run = [](const std::string& folder, const std::vector<std::string>&) {
        const int number = std::stoi(folder.substr(folder.size() - 3));
        // Holds for 105, 112 and 119, which end up together in the group without a repository.
        if (number % 7 == 0) {
            return std::optional<std::string>();
        }
        // The remainder picks the repository: 102 goes to repo0, 100 to repo1 and 101 to repo2.
        // Neighbours in the scan thus land in different groups, and the grouping has real work to
        // do.
        return std::optional<std::string>("/home/me/repo" + std::to_string(number % 3) + "/.git\n");
    };
    GitWorktreeView stepped(model(), run);
    // When the first discovery lands: ten rows listed, the rest to come;
    // the owner's Refresh comes while they are still coming.
    std::optional<bool> allAtLanding;
    // Connected before show(), so the first landing cannot slip by unseen.
    QObject::connect(&stepped.section(), &GitWorktreeSectionModel::changed, &stepped, [&] {
        // `!allAtLanding` asks whether the optional is still empty, not whether its value is
        // false, so this runs for the first landing alone and the refresh is clicked once.
        if (!allAtLanding && !stepped.section().groups().loading && !stepped.section().groups().value.empty()) {
            allAtLanding = stepped.hasAllRows();
            // Puts the click into the next turn of the event loop: outside the signal being
            // handled, yet before the remaining rows are listed.
            QTimer::singleShot(0, &stepped, [&] {
                EXPECT_FALSE(stepped.hasAllRows());
                stepped.refreshButton()->click();
            });
        }
    });
    stepped.show();
    // The first discovery and the one from the Refresh; waiting for the second makes sure the list
    // under test is the restarted one.
    ASSERT_TRUE(waitFor([&] { return stepped.section().discoveries() == 2 && !stepped.section().groups().loading; }));
    EXPECT_EQ(allAtLanding, std::optional<bool>(false)) << "the first step lists ten rows";
    ASSERT_TRUE(waitFor([&] { return stepped.hasAllRows(); }));
    settle();
    GitWorktreeView atOnce(model(), run);
    atOnce.show();
    ASSERT_TRUE(waitFor([&] { return !atOnce.section().groups().value.empty(); }));
    // Lists the rows in one go, so this view gives the order that the stepped one has to match.
    atOnce.refreshNow();
    ASSERT_TRUE(atOnce.hasAllRows());
    settle();
    const QStringList shown = shownTexts(&stepped);
    EXPECT_EQ(shown, shownTexts(&atOnce));
    EXPECT_EQ(shown.count(QStringLiteral("Review /home/me/code/c100")), 1) << "one list, nothing twice";
    // Three repositories and the group without one.
    EXPECT_EQ(stepped.findChildren<QLabel*>(QStringLiteral("git-worktrees-repository")).size(), 4);
    // Keys ascend; within a key, the checkouts in discovery order.
    const qsizetype first = shown.indexOf(QStringLiteral("Review /home/me/code/c101"));
    // 101 and 104 both leave 2 when divided by 3, so they share repo2 and keep the order in which
    // they were found. 103 leaves 1, so in the next check it stands in repo1, ahead of c101.
    EXPECT_LT(first, shown.indexOf(QStringLiteral("Review /home/me/code/c104")));
    EXPECT_LT(shown.indexOf(QStringLiteral("Review /home/me/code/c103")), first) << "repo0 before repo1";
    // The replaced rows are deleted, not only hidden.
    ASSERT_TRUE(waitFor([&] {
        // findChildren() also finds hidden widgets, so the counts become equal only when the
        // replaced buttons are really gone.
        return stepped.findChildren<StorageButton*>().size() == atOnce.findChildren<StorageButton*>().size();
    }));
}

// Three checkouts, /home/me/code/c100 to c102, each with a file.
diskcore::SharedScan threeCheckouts() {
    TreeBuilder tree("/home/me/code");
    for (int i = 0; i < 3; ++i) {
        const int64_t checkout = tree.folder(0, "c" + std::to_string(100 + i));
        tree.folder(checkout, ".git");
        tree.file(checkout, "f", 1000 + i);
    }
    return tree.build();
}

// While the section looks again (the owner's Refresh, a new scan), the
// rows listed stay on show as they are, with the spinner beside them; the
// list that lands replaces them.
TEST_F(GitPagesTest, RowsListedStayWhileTheSectionLooksAgain) {
    scanTo(threeCheckouts());
    // Atomic, like `repository` below, because the test changes them while the runner reads them
    // on worker threads.
    std::atomic<bool> hold{false};
    // Released however the test ends, so the held worker ends too.
    const auto release = qScopeGuard([&] { hold = false; });
    std::atomic<int> repository{1};
    GitWorktreeView view(model(), [&](const std::string&, const std::vector<std::string>&) {
        while (hold) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::optional<std::string>("/home/me/repo" + std::to_string(repository.load()) + "/.git\n");
    });
    view.show();
    ASSERT_TRUE(waitFor([&] { return !view.section().groups().loading && view.hasAllRows(); }));
    settle();
    auto* spinner = view.findChild<QProgressBar*>();
    ASSERT_TRUE(spinner);
    EXPECT_FALSE(spinner->isVisibleTo(&view));
    // A QPointer turns null when its widget is deleted, which lets the test follow this very row
    // to its end.
    const QPointer<StorageButton> row = view.reviewButton("/home/me/code/c101");
    ASSERT_TRUE(row);
    const QStringList listed = shownTexts(&view);
    EXPECT_TRUE(listed.contains(QStringLiteral("Review /home/me/code/c101")));

    // Set before the click, so the new discovery cannot land until the test allows it. The changed
    // repository makes the coming list differ, and the rows must then be replaced.
    hold = true;
    repository = 2;
    view.refreshButton()->click();
    uitest::settle();  // the workers are held: nothing waits for them
    ASSERT_TRUE(view.section().groups().loading);
    EXPECT_TRUE(spinner->isVisibleTo(&view));
    EXPECT_FALSE(view.refreshButton()->isEnabled());
    EXPECT_EQ(view.reviewButton("/home/me/code/c101"), row.data()) << "the same row, not made again";
    // The comparison above would also hold for two null pointers; this rules that out.
    ASSERT_TRUE(row);
    EXPECT_TRUE(row->isVisibleTo(&view));
    EXPECT_EQ(shownTexts(&view), listed);

    hold = false;
    ASSERT_TRUE(waitFor([&] { return !view.section().groups().loading; }));
    settle();
    EXPECT_FALSE(spinner->isVisibleTo(&view));
    const auto repositories = view.findChildren<QLabel*>(QStringLiteral("git-worktrees-repository"));
    QStringList shownRepositories;
    for (QLabel* label : repositories) {
        // Skips the label of the replaced group, which may still exist while it waits to be
        // deleted.
        if (label->isVisibleTo(&view)) {
            shownRepositories << label->toolTip();
        }
    }
    EXPECT_EQ(shownRepositories, QStringList{QStringLiteral("/home/me/repo2/.git")});
    EXPECT_EQ(shownTexts(&view).count(QStringLiteral("Review /home/me/code/c101")), 1);
    // The deletion may come some turns of the event loop after the new list, so it is waited for
    // and not checked at once.
    ASSERT_TRUE(waitFor([&] { return !row; })) << "the replaced row is deleted";
}

// A discovery that lands the same checkouts (a rescan of the same folders)
// keeps the rows listed: the same widgets, texts and order; one that lands
// other checkouts lists them anew.
TEST_F(GitPagesTest, TheSameCheckoutsListedAgainKeepTheirRows) {
    scanTo(threeCheckouts());
    std::atomic<int> repository{1};
    GitWorktreeView view(model(), [&](const std::string&, const std::vector<std::string>&) {
        return std::optional<std::string>("/home/me/repo" + std::to_string(repository.load()) +
                                          "/.git\n");
    });
    view.show();
    ASSERT_TRUE(waitFor([&] { return !view.section().groups().loading && view.hasAllRows(); }));
    settle();
    // Collects the three buttons as guarded pointers: a deleted one reads as null and does not
    // leave an address that a new widget could reuse.
    const auto rows = [&] {
        QList<QPointer<StorageButton>> made;
        for (const char* path :
             {"/home/me/code/c100", "/home/me/code/c101", "/home/me/code/c102"}) {
            made << QPointer<StorageButton>(view.reviewButton(path));
        }
        return made;
    };
    const auto before = rows();
    const QStringList listed = shownTexts(&view);
    ASSERT_FALSE(before.contains(nullptr));

    // Taken before the click. Waiting for `loading` to be false could succeed at once, before the
    // new discovery has begun, whereas this count rises when a list has landed.
    const int lists = view.section().lists();
    view.refreshButton()->click();
    ASSERT_TRUE(waitFor(
        [&] { return view.section().lists() > lists && !view.section().groups().loading; }));
    settle();
    EXPECT_EQ(rows(), before) << "the same rows, not made again";
    EXPECT_EQ(shownTexts(&view), listed);
    for (const auto& row : before) {
        ASSERT_TRUE(row);
        EXPECT_TRUE(row->isVisibleTo(&view));
    }

    // The folders are the same as before, but they now belong to another repository, which is
    // enough for the list to count as different.
    repository = 2;
    view.refreshButton()->click();
    ASSERT_TRUE(waitFor(
        [&] { return view.section().lists() > lists + 1 && !view.section().groups().loading; }));
    ASSERT_TRUE(waitFor([&] { return view.hasAllRows(); }));
    settle();
    // Index 1 is c101. If the old button has already been deleted the guarded pointer is null,
    // which also differs from the new one.
    EXPECT_NE(view.reviewButton("/home/me/code/c101"), before[1].data())
        << "another repository: listed anew";
    EXPECT_EQ(shownTexts(&view).count(QStringLiteral("Review /home/me/code/c101")), 1);
}

// A checkout's path takes at most two lines of its row: a longer one keeps
// its start and end around "…", with the whole path as its tooltip; a short
// one is shown whole.
TEST_F(GitPagesTest, ALongCheckoutPathTakesTwoLinesShortenedInTheMiddle) {
    TreeBuilder tree("/home/me/code");
    int64_t folder = 0;
    std::string deep = "/home/me/code";
    for (int i = 0; i < 8; ++i) {
        const std::string name = "a-rather-long-folder-name-" + std::to_string(i);
        // Each folder goes into the one before. Eight names of 27 characters, their slashes and
        // the 13 characters of the root give a path of 237, far more than two lines hold at this
        // width.
        folder = tree.folder(folder, name);
        deep += "/" + name;
    }
    // The innermost folder alone has a .git, so the chain gives one checkout with the longest
    // path.
    tree.folder(folder, ".git");
    tree.file(folder, "f", 1000);
    const int64_t near = tree.folder(0, "near");
    tree.folder(near, ".git");
    scanTo(tree.build());
    GitWorktreeView view(model(), [](const std::string&, const std::vector<std::string>&) {
        return std::optional<std::string>("/home/me/repo/.git\n");
    });
    view.resize(460, 700);
    view.show();
    ASSERT_TRUE(waitFor([&] { return !view.section().groups().loading && view.reviewButton(deep); }));
    settle();
    // A shortened text no longer equals its path, so the label is matched by what shortening
    // keeps: the first 16 and the last 6 characters. Those are enough to tell the two checkouts
    // apart.
    const auto rowLabel = [&](const std::string& path) -> QLabel* {
        for (QLabel* label : view.findChildren<QLabel*>()) {
            if (label->text().startsWith(qs(path).left(16)) &&
                label->text().endsWith(qs(path).right(6)) && label->isVisibleTo(&view)) {
                return label;
            }
        }
        return nullptr;
    };
    QLabel* longPath = rowLabel(deep);
    ASSERT_TRUE(longPath);
    const int line = QFontMetrics(longPath->font()).lineSpacing();
    EXPECT_NE(longPath->text(), qs(deep));
    EXPECT_TRUE(longPath->text().contains(QChar(0x2026))) << longPath->text().toStdString();
    // Its lines at its width (the row is as tall as its button, or as the
    // path when that is taller).
    const int needed = longPath->heightForWidth(longPath->width());
    // The 2 pixels allow for rounding and small margins. The two checks together bracket the text:
    // at most two lines, yet more than one.
    EXPECT_LE(needed, 2 * line + 2) << "at most two lines";
    EXPECT_GT(needed, line + 1) << "both lines used";
    // Compares the height the layout really gave with the height the text needs; a smaller one
    // would cut off the second line.
    EXPECT_GE(longPath->height(), needed) << "every line it shows has room";
    EXPECT_EQ(longPath->toolTip(), qs(deep));
    QLabel* shortPath = rowLabel("/home/me/code/near");
    ASSERT_TRUE(shortPath);
    EXPECT_EQ(shortPath->text(), QStringLiteral("/home/me/code/near"));
    EXPECT_LE(shortPath->heightForWidth(shortPath->width()), line + 2);
    EXPECT_TRUE(shortPath->textInteractionFlags() & Qt::TextSelectableByMouse);
}

// The path label's heights are the lines the label draws: for each text
// and width, the height a selectable wrapped QLabel gives the text it
// shows; what it shows takes at most two lines and is the whole path
// whenever the whole path fits in two.
TEST(CheckoutPathLabelTest, ItsHeightsAreTheLinesItDraws) {
    const QString deep = QStringLiteral("/home/me/code/clients/northwind/services/billing-gateway/worktrees/"
                                        "feature-invoice-rounding-for-2027");
    // Ninety letters in a row offer no place to break, so this case tests a path that wrapping at
    // its separators cannot handle.
    const QString word = QStringLiteral("/home/me/") + QString(90, QLatin1Char('x'));
    struct Case {
        QString path;
        int width;
    };
    const Case cases[] = {{QStringLiteral("/home/me/code/repo"), 400}, {QStringLiteral("/home/me/code/repo"), 90},
                          {QStringLiteral("/home/me/code/repo"), 40},  {deep, 700},
                          {deep, 420},                                 {deep, 260},
                          {deep, 120},                                 {word, 200}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString() + " at " + std::to_string(c.width));
        CheckoutPathLabel label(c.path, projectCallout());
        // The text the label means to show at this width, asked for before it is resized. The
        // checks below measure this text and, at the end, compare it with what is really shown.
        const QString shown = label.fitted(c.width);
        QLabel reference;
        // Plain text, so that nothing in a path can be taken for markup and change the measured
        // height.
        reference.setTextFormat(Qt::PlainText);
        reference.setFont(label.font());
        reference.setWordWrap(true);
        // Has to match the label's own use: a selectable QLabel lays out its text in another way
        // than a plain one, and the heights could differ.
        reference.setTextInteractionFlags(Qt::TextSelectableByMouse);
        reference.setText(shown);
        EXPECT_EQ(label.heightForWidth(c.width), reference.heightForWidth(c.width));
        // The same reference label, given one character, measures a single line at this width, so
        // the limit of two lines needs no assumption about the font.
        reference.setText(QStringLiteral("/"));
        const int oneLine = reference.heightForWidth(c.width);
        EXPECT_LE(label.linesAt(shown, c.width).first, CheckoutPathLabel::kMostLines);
        EXPECT_LE(label.heightForWidth(c.width), 2 * oneLine);
        reference.setText(c.path);
        // The reference now holds the whole path. If that fits in two lines, shortening it would
        // hide something for no reason, so the text must be unchanged.
        if (reference.heightForWidth(c.width) <= 2 * oneLine) {
            EXPECT_EQ(shown, c.path) << shown.toStdString();
        } else {
            EXPECT_LT(shown.size(), c.path.size());
            // The ellipsis may be neither the first nor the last character. What stands on either
            // side must be the true beginning and end of the path, so nothing is altered beyond
            // the cut.
            const qsizetype ellipsis = shown.indexOf(QChar(0x2026));
            ASSERT_GT(ellipsis, 0) << shown.toStdString();
            EXPECT_LT(ellipsis, shown.size() - 1) << "the middle goes, the end stays";
            EXPECT_TRUE(c.path.startsWith(shown.left(ellipsis)));
            EXPECT_TRUE(c.path.endsWith(shown.mid(ellipsis + 1)));
        }
        // The height comes from the label itself, as a layout would give it. Once shown at that
        // size, the label must settle on the text that fitted() promised.
        label.resize(c.width, label.heightForWidth(c.width));
        label.show();
        EXPECT_EQ(label.text(), shown) << label.text().toStdString() << " against " << shown.toStdString();
        EXPECT_EQ(label.toolTip(), c.path);
    }
}

TEST_F(GitPagesTest, TheInspectorShowsEvidenceForCheckoutTopsOnly) {
    InspectorView inspector(model());
    inspector.resize(360, 1200);
    inspector.show();
    struct Case {
        int64_t id;
        bool panel;
    };
    // Covers both forms of .git, as a folder and as a file. deeper gets no panel although a
    // checkout lies below it, since evidence belongs to the top of a checkout.
    for (const auto& c : {Case{repo, true}, Case{linked, true}, Case{deeper, false}, Case{file, false}}) {
        model().setSelected(c.id);
        // Brings the inspector up to date at once, so the panel can be looked for without waiting.
        inspector.refreshNow();
        EXPECT_EQ(inspector.content()->findChild<GitEvidenceView*>() != nullptr, c.panel) << c.id;
    }
}

TEST_F(GitPagesTest, EvidenceRowsShowGroupedCountsOrUnavailable) {
    // One large count, one that git could not give and one of zero, in the order of the three
    // rows.
    GitEvidenceModel evidence(model().jobs(), [](const std::string&) {
        return diskcore::GitCheckoutEvidence{12345, std::nullopt, 0};
    });
    GitEvidenceView view(evidence, "/home/me/code/repo");
    // The result has not reached the model yet, so the loading line stands in for the values until
    // it does.
    EXPECT_TRUE(view.loadingLine()->isVisibleTo(&view));
    ASSERT_TRUE(waitFor([&] { return evidence.evidence().has_value(); }));
    EXPECT_FALSE(view.loadingLine()->isVisibleTo(&view));
    EXPECT_EQ(view.value(0)->text(), QStringLiteral("12,345"));
    // A count that could not be read must not look like the zero in the row below.
    EXPECT_EQ(view.value(1)->text(), QStringLiteral("Unavailable"));
    EXPECT_EQ(view.value(2)->text(), QStringLiteral("0"));
}

}  // namespace
}  // namespace zizarer::test
