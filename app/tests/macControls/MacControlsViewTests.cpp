// SPDX-License-Identifier: MIT
// The Mac Controls screen offscreen over a real session: on the sample Mac
// (pages, badges, the pending bar, the review and run sheets) and on this
// system (the settings pages say they are not available).
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "mactools/FolderMacPlatform.h"
#include "pages/macControls/MacControlsSheets.h"
#include "pages/macControls/MacControlsView.h"

namespace zizarer {
namespace {

using maccontrols::MacControlsView;
using maccontrols::Page;
using maccontrols::RunState;

QStringList shownTexts(QWidget* root) {
    QStringList texts;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisibleTo(root) && !label->text().isEmpty()) texts << label->text();
    }
    return texts;
}

bool shows(QWidget* root, const QString& text) { return shownTexts(root).contains(text); }

QPushButton* button(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QPushButton*>()) {
        if ((b->accessibleName() == name || b->text() == name) && b->isVisibleTo(root)) return b;
    }
    return nullptr;
}

QCheckBox* toggleNamed(QWidget* root, const QString& name) {
    for (auto* b : root->findChildren<QCheckBox*>()) {
        if (b->accessibleName() == name) return b;
    }
    return nullptr;
}

struct Screen {
    explicit Screen(std::shared_ptr<mactools::MacPlatform> platform)
        : session(std::move(platform)), view(session, [this] { return allowed; }) {
        view.resize(900, 760);
        view.show();
        EXPECT_TRUE(uitest::waitFor([&] { return model().loaded() && !model().loadingModels(); }));
        view.refreshNow();
    }
    maccontrols::AppModel& model() { return session.model(); }
    void show(Page page) {
        model().setPage(page);
        view.refreshNow();
    }
    bool allowed = true;
    MacToolsSession session;
    MacControlsView view;
};

struct SampleFolder {
    test::TempFolder folder;
};

struct SampleScreen : SampleFolder, Screen {
    SampleScreen() : Screen(sample(folder)) {}
    static std::shared_ptr<mactools::MacPlatform> sample(const test::TempFolder& f) {
        mactools::FolderMacPlatform::layOutSample(f.path() + "/mac");
        return std::make_shared<mactools::FolderMacPlatform>(f.path() + "/mac");
    }
};

TEST(MacControlsView, TheSectionMenuReachesEveryPage) {
    SampleScreen s;
    auto* menu = s.view.sectionMenu();
    const QStringList expected{"Overview", "Apple Intelligence", "Privacy", "Annoyances", "Apple Apps", "Finder",
                               "Dock and Windows", "Typing", "Background Items", "Storage cleanup", "Undo"};
    ASSERT_EQ(menu->count(), expected.size());
    const auto entries = maccontrols::sectionEntries();
    for (int i = 0; i < menu->count(); ++i) {
        EXPECT_EQ(menu->itemText(i), expected[i]);
        menu->setCurrentIndex(i);
        emit menu->activated(i);
        EXPECT_EQ(s.model().page(), entries[static_cast<size_t>(i)].second);
        s.view.refreshNow();
        EXPECT_TRUE(s.view.findChild<QWidget*>(QStringLiteral("macControlsPage"))) << expected[i].toStdString();
    }
}

TEST(MacControlsView, ABadgeThePendingBarAndDiscard) {
    SampleScreen s;
    s.show(Page::tweaks(mactools::TweakGroup::finder));
    const mactools::Tweak* off = nullptr;
    for (const auto& t : mactools::Tweaks::all()) {
        if (t.group == mactools::TweakGroup::finder && s.model().state(t) == mactools::TweakState::notApplied) off = &t;
    }
    ASSERT_TRUE(off);
    EXPECT_FALSE(s.view.pendingBar()->isVisibleTo(&s.view));
    auto* sw = toggleNamed(&s.view, QString::fromStdString(off->title));
    ASSERT_TRUE(sw);
    sw->click();
    s.view.refreshNow();
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Applies on review")));
    EXPECT_TRUE(s.view.pendingBar()->isVisibleTo(&s.view));
    EXPECT_TRUE(shows(s.view.pendingBar(), QStringLiteral("1 change to apply")));
    button(s.view.pendingBar(), QStringLiteral("Discard"))->click();
    ASSERT_TRUE(uitest::waitFor([&] { return s.model().pendingCount() == 0 && !s.model().reading(); }));
    s.view.refreshNow();
    EXPECT_FALSE(s.view.pendingBar()->isVisibleTo(&s.view));
    EXPECT_FALSE(shows(&s.view, QStringLiteral("Applies on review")));
}

TEST(MacControlsView, APresetOpensTheReviewAndApplyWaitsForThePlan) {
    SampleScreen s;
    auto* choose = button(&s.view, QStringLiteral("Recommended: Choose…"));
    ASSERT_TRUE(choose);
    choose->click();
    EXPECT_TRUE(s.model().reviewing());
    s.view.refreshNow();
    auto* sheet = s.view.reviewSheet();
    ASSERT_TRUE(sheet);
    EXPECT_FALSE(sheet->applyButton()->isEnabled()) << "no plan yet";
    ASSERT_TRUE(uitest::waitFor([&] { return sheet->plan().has_value(); }));
    EXPECT_TRUE(sheet->applyButton()->isEnabled());
    // The sheet lays the plan out on its next turn.
    EXPECT_TRUE(uitest::waitFor([&] {
        return shows(sheet, QStringLiteral("Approve the Zizarer profile in System Settings. macOS asks for this "
                                           "click. The locked settings change once you do."));
    }));
    EXPECT_TRUE(shows(sheet, QStringLiteral("Turn off every feature")));
    sheet->reject();
    EXPECT_FALSE(s.model().reviewing());
    EXPECT_GT(s.model().pendingCount(), 0) << "cancelling the review keeps the choices";
}

TEST(MacControlsView, TheRunSheetFollowsTheRunAndDoneClosesIt) {
    SampleScreen s;
    struct Case {
        RunState run;
        QString shown;
    };
    const Case cases[] = {
        {RunState::working("Undoing changes"), "Undoing changes"},
        {RunState::approveProfile(true), "Remove the profile in System Settings"},
        {RunState::approveProfile(false), "Click Install, then enter your password."},
        {RunState::finished({}, 1'500'000'000), "Done"},
        {RunState::finished({"First problem."}, std::nullopt), "• First problem."},
    };
    for (const auto& c : cases) {
        s.model().previewRun(c.run);
        s.view.refreshNow();
        uitest::settle();
        ASSERT_TRUE(s.view.runSheet());
        EXPECT_TRUE(shows(s.view.runSheet(), c.shown)) << c.shown.toStdString();
        EXPECT_FALSE(s.view.sectionMenu()->isEnabled() && c.run.isBusy()) << "busy: the screen is inert";
    }
    auto* done = button(s.view.runSheet(), QStringLiteral("Done"));
    ASSERT_TRUE(done);
    done->click();
    EXPECT_FALSE(s.model().run());
}

TEST(MacControlsView, OnThisSystemTheSettingsPagesSayTheyAreNotAvailable) {
    Screen s(nullptr);
    const QString note = QString::fromUtf8(maccontrols::kNotAvailable);
    for (const auto& page : {Page::of(Page::Kind::intelligence), Page::tweaks(mactools::TweakGroup::privacy),
                             Page::tweaks(mactools::TweakGroup::typing)}) {
        s.show(page);
        EXPECT_TRUE(shows(&s.view, note));
    }
    s.show(Page::of(Page::Kind::overview));
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Debloat this computer")));
    EXPECT_EQ(shownTexts(&s.view).count(QStringLiteral("Not available")), 2);
    EXPECT_FALSE(button(&s.view, QStringLiteral("Recommended: Choose…"))->isEnabled());
    EXPECT_FALSE(shows(&s.view, QStringLiteral("Mac Controls requires macOS 26 or newer.")));
    s.show(Page::of(Page::Kind::changes));
    EXPECT_TRUE(shows(&s.view, QStringLiteral("None.")));
    EXPECT_FALSE(button(&s.view, QStringLiteral("Undo Everything…"))->isEnabled());
    s.show(Page::of(Page::Kind::background));
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Entries the system starts for every user are left alone.")));

    s.allowed = false;
    s.view.refreshNow();
    EXPECT_TRUE(shows(&s.view, QStringLiteral("Finish the current storage operation or cleanup review to use Mac Controls.")));
    EXPECT_FALSE(s.view.sectionMenu()->isEnabled());
}

}  // namespace
}  // namespace zizarer
