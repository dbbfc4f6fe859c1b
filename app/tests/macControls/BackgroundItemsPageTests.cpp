// SPDX-License-Identifier: MIT
// The Background Items page over this system's autostart entries: a long
// list built in steps after its first paint, and a page that follows the
// model in place, each end exactly as the page built at once (rows, texts,
// switches, accessible names, Tab order); a switch keeps the keyboard; while
// the model works or reads nothing that starts a change can be pressed.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMessageBox>
#include <QMoveEvent>
#include <QPushButton>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>

#include "MacControlsTestSupport.h"
#include "UiTestSupport.h"
#include "model/macControls/MacToolsSession.h"
#include "pages/macControls/BackgroundItemsPage.h"
#include "pages/macControls/MacControlsView.h"

namespace zizarer {
namespace {

namespace fs = std::filesystem;
using maccontrols::BackgroundItemsPage;
using maccontrols::Page;

// Every widget of the page in order, with what the owner sees and hears of
// it, then the page's Tab order, a line each.
std::string describe(QWidget* page) {
    QStringList out;
    for (auto* w : page->findChildren<QWidget*>()) {
        QString line = QString::fromLatin1(w->metaObject()->className()) + QStringLiteral(" name=") + w->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(w)) line += QStringLiteral(" text=") + label->text();
        if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            line += QStringLiteral(" text=") + button->text() + QStringLiteral(" checked=") +
                    QString::number(button->isChecked());
        }
        line += QStringLiteral(" tip=") + w->toolTip() + QStringLiteral(" enabled=") + QString::number(w->isEnabled()) +
                QStringLiteral(" shown=") + QString::number(w->isVisibleTo(page));
        out << line;
    }
    for (QWidget* w = page->nextInFocusChain(); w != page && page->isAncestorOf(w); w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus) out << QStringLiteral("tab ") + w->accessibleName();
    }
    return out.join(QLatin1Char('\n')).toStdString();
}

// `count` autostart entries, alternately the owner's and the system's; every
// third is an updater (no warning).
struct Entries {
    explicit Entries(int count) {
        for (int i = 0; i < count; ++i) write(i, "Helper " + std::to_string(i), i % 3 ? "helper" : "updater");
    }
    ~Entries() {
        for (const auto& file : files) fs::remove(file);
    }
    void write(int i, const std::string& name, const std::string& program) {
        const auto variable = i % 2 ? "XDG_CONFIG_DIRS" : "XDG_CONFIG_HOME";
        const fs::path folder = fs::path(qEnvironmentVariable(variable).toStdString()) / "autostart";
        fs::create_directories(folder);
        const auto file = folder / ("page-" + std::to_string(i) + ".desktop");
        std::ofstream(file) << "[Desktop Entry]\nType=Application\nName=" << name << "\nExec=/usr/bin/" << program
                            << "-" << i << "\n";
        files.insert(file);
    }
    std::set<fs::path> files;
};

struct BackgroundScreen {
    explicit BackgroundScreen(int count, std::shared_ptr<mactools::MacPlatform> platform = nullptr)
        : entries(count), session(std::move(platform)), view(session, [] { return true; }) {
        view.resize(900, 760);
        view.show();
        EXPECT_TRUE(uitest::waitFor([&] { return model().loaded() && !model().loadingModels(); }));
        model().setPage(Page::of(Page::Kind::background));
        view.refreshNow();
        EXPECT_EQ(model().background().size(), static_cast<size_t>(count));
    }
    maccontrols::AppModel& model() { return session.model(); }
    QWidget* page() { return view.findChild<QWidget*>(QStringLiteral("macControlsPage")); }
    bool settled() { return !model().reading() && !model().backgroundBusy() && !model().isBusy(); }
    // The page a fresh build from the model shows now.
    std::string builtAtOnce() {
        std::unique_ptr<QWidget> fresh(maccontrols::backgroundPage(context));
        return describe(fresh.get());
    }
    Entries entries;
    MacToolsSession session;
    maccontrols::MacControlsView view;
    std::set<std::string> expanded;
    maccontrols::PageContext context{session.model(), [](auto&&...) {}, expanded, [] {}};
};

// A page built to show before its steps ran, shown as the screen shows it:
// in a scroll area that grows it.
struct StepsInAScrollArea {
    explicit StepsInAScrollArea(BackgroundScreen& s) {
        holder.setWidgetResizable(true);
        {
            const SteppedPage::ShowingScope showing;
            page = new BackgroundItemsPage(s.context);
        }
        holder.setWidget(page);
        holder.resize(900, 700);
        holder.show();
    }
    QScrollArea holder;
    QPointer<BackgroundItemsPage> page;
};

TEST(BackgroundItemsPage, BuiltInStepsAfterItsFirstPaintEndsAsBuiltAtOnce) {
    BackgroundScreen s(45);
    QWidget holder;
    auto* layout = new QVBoxLayout(&holder);
    QPointer<BackgroundItemsPage> stepped;
    {
        const SteppedPage::ShowingScope showing;
        stepped = new BackgroundItemsPage(s.context);
    }
    // 45 rows: the header at once, every row in steps after the first
    // paint.
    constexpr auto step = BackgroundItemsPage::kRowsPerStep;
    static_assert(step < 45);
    EXPECT_EQ(stepped->stepsLeft(), (45 + step - 1) / step);
    EXPECT_EQ(stepped->findChildren<QCheckBox*>().size(), 0);
    layout->addWidget(stepped);
    holder.resize(900, 700);
    holder.show();
    ASSERT_TRUE(uitest::waitFor([&] { return stepped->isComplete(); }));
    QApplication::processEvents();  // the last step's widgets show on the next turn
    EXPECT_EQ(describe(stepped), s.builtAtOnce());
    EXPECT_EQ(stepped->findChildren<QCheckBox*>().size(), 45);
}

// Each later step places its own rows only: no row already shown moves up
// or down, not even for a moment within a turn (every row squeezed as a block joins,
// then laid out again at the page's new height, made each step cost as
// much as the whole page).
TEST(BackgroundItemsPage, ALaterStepMovesNoRowAlreadyShown) {
    BackgroundScreen s(45);
    struct Moves : QObject {
        std::set<QObject*> shown;
        int count = 0;
        bool eventFilter(QObject* watched, QEvent* event) override {
            // Up or down: the scroll bar that comes once the page outgrows
            // its view narrows every row, and moves the switches left.
            if (event->type() == QEvent::Move && shown.count(watched) &&
                static_cast<QMoveEvent*>(event)->pos().y() != static_cast<QMoveEvent*>(event)->oldPos().y()) {
                ++count;
            }
            return false;
        }
    } moves;
    StepsInAScrollArea shown(s);
    QPointer<BackgroundItemsPage>& stepped = shown.page;
    qApp->installEventFilter(&moves);
    int turns = 0;
    while (!stepped->isComplete() && ++turns < 1000) {
        QApplication::processEvents();
        for (auto* sw : stepped->findChildren<QCheckBox*>()) {
            if (sw->isVisible()) moves.shown.insert(sw);
        }
    }
    QApplication::processEvents();
    qApp->removeEventFilter(&moves);
    ASSERT_TRUE(stepped->isComplete());
    EXPECT_GT(moves.shown.size(), BackgroundItemsPage::kRowsPerStep);
    EXPECT_EQ(moves.count, 0);
    EXPECT_EQ(describe(stepped), s.builtAtOnce());
}

// The page keeps room for the rows still to come from its first rows on:
// a later step adds its rows below the view without growing the page, so
// nothing already shown is painted again (the page grew each step, and the
// whole view, its card through the card's shadow, was painted anew every
// turn); the page ends as tall as it was from its first rows.
TEST(BackgroundItemsPage, ALaterStepPaintsNothingAlreadyShown) {
    BackgroundScreen s(60);
    struct Paints : QObject {
        std::set<QObject*> painted, watched;
        int count = 0;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() != QEvent::Paint) return false;
            painted.insert(object);
            if (watched.count(object)) ++count;
            return false;
        }
    } paints;
    StepsInAScrollArea shown(s);
    QScrollArea& holder = shown.holder;
    QPointer<BackgroundItemsPage>& stepped = shown.page;
    qApp->installEventFilter(&paints);
    // Rows that join in the view are painted with it (the whole card with
    // them, through its shadow), so the switches shown are watched once a
    // step's rows all join below the view and the rows in it have painted.
    const auto belowTheView = [&](QWidget* w) {
        return w->mapTo(holder.viewport(), QPoint()).y() >= holder.viewport()->height();
    };
    int turns = 0, watchedTurns = 0, paintingTurns = 0, heightWithRows = 0;
    bool filled = false;
    while (!stepped->isComplete() && ++turns < 1000) {
        const int before = paints.count;
        QApplication::processEvents();
        const auto switches = stepped->findChildren<QCheckBox*>();
        if (switches.isEmpty()) continue;
        if (!heightWithRows) heightWithRows = stepped->height();
        if (filled) {
            ++watchedTurns;
            if (paints.count > before) ++paintingTurns;
        }
        filled = filled || (belowTheView(switches[switches.size() - BackgroundItemsPage::kRowsPerStep]) &&
                            std::all_of(switches.begin(), switches.end(), [&](QCheckBox* sw) {
                                return belowTheView(sw) || paints.painted.count(sw);
                            }));
        for (auto* sw : switches) {
            if (filled && sw->isVisible() && !sw->visibleRegion().isEmpty()) paints.watched.insert(sw);
        }
    }
    QApplication::processEvents();
    qApp->removeEventFilter(&paints);
    ASSERT_TRUE(stepped->isComplete());
    EXPECT_GT(paints.watched.size(), BackgroundItemsPage::kRowsPerStep);
    EXPECT_GT(watchedTurns, 6);
    EXPECT_EQ(paintingTurns, 0);
    EXPECT_EQ(stepped->height(), heightWithRows);
    EXPECT_EQ(describe(stepped), s.builtAtOnce());
}

// Another page chosen over a long list shows at once; the list's page is
// taken down a few steps of rows per turn while hidden (deleting its rows
// at once held the thread 50-120 ms at 500 rows), is never found as the page
// shown, and goes with the screen if the screen closes first.
TEST(BackgroundItemsPage, AnotherPageShowsAtOnceAndTheLongListGoesInSteps) {
    for (const bool closeFirst : {false, true}) {
        SCOPED_TRACE(closeFirst ? "the screen closed while the list goes" : "the list gone");
        auto s = std::make_unique<BackgroundScreen>(60);
        QPointer<BackgroundItemsPage> list = qobject_cast<BackgroundItemsPage*>(s->page());
        ASSERT_TRUE(list);
        s->model().setPage(Page::of(Page::Kind::storage));
        QApplication::processEvents();
        ASSERT_TRUE(s->page());
        EXPECT_FALSE(qobject_cast<BackgroundItemsPage*>(s->page()));
        EXPECT_TRUE(s->page()->isVisible());
        ASSERT_TRUE(list);
        EXPECT_FALSE(list->isVisible());
        const auto rowsAtFirst = list->findChildren<QCheckBox*>().size();
        EXPECT_GT(rowsAtFirst, 0);
        QApplication::processEvents();
        if (closeFirst) {
            ASSERT_TRUE(list);
            s.reset();
            EXPECT_FALSE(list);
            continue;
        }
        ASSERT_TRUE(list);
        EXPECT_LT(list->findChildren<QCheckBox*>().size(), rowsAtFirst);
        EXPECT_TRUE(uitest::waitFor([&] { return !list; }));
        // Back to the list: a page of its own, built from the model.
        s->model().setPage(Page::of(Page::Kind::background));
        s->view.refreshNow();
        QApplication::processEvents();  // the last step's widgets show on the next turn
        EXPECT_EQ(describe(s->page()), s->builtAtOnce());
    }
}

// Same entries in the same order: the rows show the new values in place.
// Different ones, or a row that needs other parts: the page is built again.
TEST(BackgroundItemsPage, FollowsTheModelInPlaceOnlyForTheSameItems) {
    BackgroundScreen s(30);
    struct Case {
        const char* what;
        std::function<void(BackgroundScreen&)> change;
        bool inPlace;
    };
    const std::vector<Case> cases{
        {"a switch turned off", [](BackgroundScreen& b) { b.model().setBackground(b.model().background()[4], true); },
         true},
        {"the same switch on again", [](BackgroundScreen& b) { b.model().setBackground(b.model().background()[4], false); },
         true},
        {"an entry renamed",
         [](BackgroundScreen& b) {
             b.entries.write(7, "Renamed Seven", "helper");
             b.model().loadBackground();
         },
         true},
        {"an entry becomes an updater",
         [](BackgroundScreen& b) {
             b.entries.write(8, "Helper 8", "updater");
             b.model().loadBackground();
         },
         false},
        {"an entry added",
         [](BackgroundScreen& b) {
             b.entries.write(30, "Helper 30", "helper");
             b.model().loadBackground();
         },
         false},
    };
    for (const auto& c : cases) {
        QPointer<QWidget> before = s.page();
        const auto list = s.model().background();
        const auto off = s.model().backgroundOff();
        c.change(s);
        ASSERT_TRUE(uitest::waitFor([&] {
            return s.settled() && (s.model().background() != list || s.model().backgroundOff() != off);
        })) << c.what;
        QApplication::processEvents();
        s.view.refreshNow();
        QApplication::processEvents();
        EXPECT_EQ(s.page() == before, c.inPlace) << c.what;
        EXPECT_EQ(describe(s.page()), s.builtAtOnce()) << c.what;
    }
    bool renamed = false;
    for (auto* label : s.page()->findChildren<QLabel*>()) renamed |= label->text() == QStringLiteral("Renamed Seven");
    EXPECT_TRUE(renamed);
}

TEST(BackgroundItemsPage, ASwitchKeepsTheKeyboardOnItsRow) {
    BackgroundScreen s(25);
    QApplication::setActiveWindow(&s.view);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.view));
    const auto item = s.model().background()[21];
    const QString name = QString::fromStdString(item.owner() + " " + item.label);
    QCheckBox* sw = nullptr;
    for (auto* b : s.page()->findChildren<QCheckBox*>()) {
        if (b->accessibleName() == name) sw = b;
    }
    ASSERT_TRUE(sw);
    QPointer<QCheckBox> kept = sw;
    sw->setFocus();
    QTest::keyClick(sw, Qt::Key_Space);
    QMessageBox* box = nullptr;
    ASSERT_TRUE(uitest::waitFor([&] { return (box = qobject_cast<QMessageBox*>(s.view.confirmation())); }));
    for (auto* button : box->buttons()) {
        if (button->text() == QStringLiteral("Turn Off")) button->click();
    }
    ASSERT_TRUE(uitest::waitFor([&] { return s.settled() && s.model().backgroundOff().count(item.id()); }));
    // The window's keyboard goes back to the switch once the confirmation
    // has closed.
    QApplication::processEvents();
    ASSERT_TRUE(kept);
    EXPECT_EQ(s.view.focusWidget(), kept.data())
        << (s.view.focusWidget() ? s.view.focusWidget()->metaObject()->className() : "none") << " "
        << (s.view.focusWidget() ? s.view.focusWidget()->accessibleName().toStdString() : "");
    EXPECT_FALSE(kept->isChecked());
    EXPECT_EQ(describe(s.page()), s.builtAtOnce());
    s.model().setBackground(item, false);
    ASSERT_TRUE(uitest::waitFor([&] { return s.settled() && !s.model().backgroundOff().count(item.id()); }));
}

// A switch under way, or a read of the system (the one after every switch
// among them), holds on the engine's platform until released. Meanwhile the
// switches and Reload are disabled, a click on a switch asks nothing, and
// the rest of the page stays as it was (enabled, its texts selectable);
// afterwards the page is the one built at once.
TEST(BackgroundItemsPage, WhileTheModelWorksOrReadsNoSwitchOrReloadCanBePressed) {
    auto platform = std::make_shared<test::LatchedMacPlatform>();
    BackgroundScreen s(30, platform);
    QApplication::processEvents();  // the last rows show on the next turn
    const std::string idle = describe(s.page());
    using Latched = test::LatchedMacPlatform;
    struct Case {
        const char* what;
        std::function<void(BackgroundScreen&, Latched&)> start;
        std::function<bool(BackgroundScreen&)> underWay;
    };
    const std::vector<Case> cases{
        {"a switch",
         [](BackgroundScreen& b, Latched& p) {
             p.arm();
             b.model().setBackground(b.model().background()[3], true);
         },
         [](BackgroundScreen& b) { return b.model().backgroundBusy(); }},
        {"the read after a switch",
         [](BackgroundScreen& b, Latched& p) {
             p.armReads();
             b.model().setBackground(b.model().background()[3], false);
         },
         [](BackgroundScreen& b) { return !b.model().backgroundBusy() && b.model().reading(); }},
        {"Refresh's read",
         [](BackgroundScreen& b, Latched& p) {
             p.armReads();
             b.model().reload(false);
         },
         [](BackgroundScreen& b) { return b.model().reading(); }},
    };
    for (const auto& c : cases) {
        QPointer<QWidget> page = s.page();
        c.start(s, *platform);
        const bool underWay = uitest::waitFor([&] { return c.underWay(s); });
        s.view.refreshNow();
        QApplication::processEvents();
        if (!underWay || !c.underWay(s)) {
            platform->release();
            FAIL() << c.what << ": not under way";
        }
        EXPECT_EQ(s.page(), page.data()) << c.what << ": the same page follows";
        EXPECT_TRUE(s.page()->isEnabled()) << c.what;
        const auto switches = s.page()->findChildren<QCheckBox*>();
        ASSERT_EQ(switches.size(), 30) << c.what;
        for (auto* sw : switches) EXPECT_FALSE(sw->isEnabled()) << c.what << ": " << sw->accessibleName().toStdString();
        for (auto* button : s.page()->findChildren<QPushButton*>()) {
            EXPECT_FALSE(button->isEnabled()) << c.what << ": " << button->text().toStdString();
        }
        for (auto* label : s.page()->findChildren<QLabel*>()) EXPECT_TRUE(label->isEnabled()) << c.what;
        QTest::mouseClick(switches[5], Qt::LeftButton);
        QApplication::processEvents();
        EXPECT_EQ(s.view.confirmation(), nullptr) << c.what << ": a click asked to switch";
        EXPECT_TRUE(c.underWay(s)) << c.what;
        platform->release();
        ASSERT_TRUE(uitest::waitFor([&] { return s.settled() && !s.model().reading(); })) << c.what;
        QApplication::processEvents();
        s.view.refreshNow();
        QApplication::processEvents();
        EXPECT_EQ(describe(s.page()), s.builtAtOnce()) << c.what;
    }
    EXPECT_EQ(describe(s.page()), idle) << "every switch is back as it was";
}

// A read of the system that fails leaves the list as it was and the
// switches usable: the page is locked only while a read is under way.
TEST(BackgroundItemsPage, AFailedReadLeavesTheSwitchesUsable) {
    auto platform = std::make_shared<test::LatchedMacPlatform>();
    BackgroundScreen s(5, platform);
    platform->failReads(true);
    s.model().reload(false);
    const bool ended = uitest::waitFor([&] { return !s.model().reading(); }, 5000);
    platform->failReads(false);
    ASSERT_TRUE(ended) << "the failed read still counts as under way";
    s.view.refreshNow();
    QApplication::processEvents();
    EXPECT_EQ(s.model().background().size(), 5u);
    const auto switches = s.page()->findChildren<QCheckBox*>();
    ASSERT_EQ(switches.size(), 5);
    for (auto* sw : switches) EXPECT_TRUE(sw->isEnabled()) << sw->accessibleName().toStdString();
    EXPECT_EQ(describe(s.page()), s.builtAtOnce());
}

}  // namespace
}  // namespace zizarer
