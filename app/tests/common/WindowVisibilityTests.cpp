// SPDX-License-Identifier: MIT
// A page's visibility probe: seen only while its page is current and its
// window shown, exposed and not minimised; told once per change.
#include <gtest/gtest.h>

#include <QStackedWidget>
#include <QVBoxLayout>
#include <QWidget>
#include <vector>

#include "UiTestSupport.h"
#include "pages/common/WindowVisibility.h"

namespace zizarer {
namespace {

using uitest::settle;
using uitest::waitFor;

// A window with two pages in a stack; the probe sits in the first page.
struct TwoPageWindow {
    QWidget window;
    QStackedWidget* stack = new QStackedWidget;
    QWidget* watchedPage = new QWidget;
    QWidget* otherPage = new QWidget;
    // This initialiser reads watchedPage, and members are initialised in declaration order, so the
    // page has to stay declared above the probe.
    QWidget* probe = new QWidget(watchedPage);
    WindowVisibility* visibility = nullptr;
    std::vector<bool> told;

    TwoPageWindow() {
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(stack);
        // A QStackedWidget makes the first page added to it current, so adding watchedPage first
        // is what lets a plain show() count as seen.
        stack->addWidget(watchedPage);
        stack->addWidget(otherPage);
        probe->setFixedSize(0, 0);
        visibility = new WindowVisibility(probe);
        QObject::connect(visibility, &WindowVisibility::seenChanged,
                         [this](bool seen) { told.push_back(seen); });
        window.resize(320, 240);
    }
};

TEST(WindowVisibility, FollowsThePageAndItsWindowThroughEveryChange) {
    TwoPageWindow fixture;
    settle();
    EXPECT_FALSE(fixture.visibility->isSeen()) << "a window never shown is not seen";

    struct Step {
        const char* what;
        std::function<void(TwoPageWindow&)> change;
        bool seen;
    };
    // The steps build on each other: each starts from the state the one before left, and each
    // flips isSeen(). Reordering them, or adding one that flips nothing, changes the list of
    // notices expected below.
    const std::vector<Step> steps = {
        {"window shown", [](TwoPageWindow& f) { f.window.show(); }, true},
        {"another page chosen", [](TwoPageWindow& f) { f.stack->setCurrentWidget(f.otherPage); }, false},
        {"the page chosen again", [](TwoPageWindow& f) { f.stack->setCurrentWidget(f.watchedPage); }, true},
        {"window minimised", [](TwoPageWindow& f) { f.window.showMinimized(); }, false},
        {"window restored", [](TwoPageWindow& f) { f.window.showNormal(); }, true},
        {"window closed", [](TwoPageWindow& f) { f.window.close(); }, false},
        {"window shown again", [](TwoPageWindow& f) { f.window.show(); }, true},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.what);
        step.change(fixture);
        EXPECT_TRUE(waitFor([&] { return fixture.visibility->isSeen() == step.seen; }, 5000));
    }
    // Lets a late or doubled notice arrive before the list is compared.
    settle();
    // The list starts with true because the unseen state before the first show is not told.
    EXPECT_EQ(fixture.told, (std::vector<bool>{true, false, true, false, true, false, true}))
        << "one notice per change, none repeated";
}

TEST(WindowVisibility, FollowsTheProbeIntoAnotherWindow) {
    TwoPageWindow fixture;
    fixture.window.show();
    ASSERT_TRUE(waitFor([&] { return fixture.visibility->isSeen(); }, 5000));

    QWidget hiddenWindow;
    hiddenWindow.resize(200, 100);
    fixture.probe->setParent(&hiddenWindow);
    // QWidget::setParent() hides the widget it moves. Without this show() the probe would stay
    // hidden even after its new window is shown, and the later wait could not succeed.
    fixture.probe->show();
    EXPECT_TRUE(waitFor([&] { return !fixture.visibility->isSeen(); }, 5000))
        << "moved into a window that is not shown";

    hiddenWindow.show();
    EXPECT_TRUE(waitFor([&] { return fixture.visibility->isSeen(); }, 5000))
        << "that window's own show is followed";
    fixture.window.hide();
    settle();
    EXPECT_TRUE(fixture.visibility->isSeen()) << "the first window no longer matters";
    // Taken out of hiddenWindow, the probe has no parent left to delete it, so the test deletes it
    // itself.
    fixture.probe->setParent(nullptr);
    delete fixture.probe;
}

}  // namespace
}  // namespace zizarer
