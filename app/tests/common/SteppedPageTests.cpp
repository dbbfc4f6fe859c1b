// SPDX-License-Identifier: MIT
// Pages built in steps: at once outside an ahead scope; one step per call
// ahead, in order; showing early or finishing completes the rest before the
// page is visible, unless the page can show first, which builds the rest
// after its first paint; a step's own steps and a nested page's steps come
// next; a page gone drops its steps.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QShowEvent>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pages/common/SteppedPage.h"

namespace zizarer {
namespace {

using Log = std::vector<std::string>;

// A page of `count` sections named "<name>0", "<name>1"…; each section adds
// a label and writes its name to the log. `nested` (if set) runs inside the
// first section; `extra` adds a step from inside the second.
class SectionsPage : public SteppedPage {
public:
    SectionsPage(Log& log, std::string name, int count, QWidget* parent = nullptr,
                 std::function<void(SectionsPage&)> nested = {}, bool extra = false,
                 Showing showing = Showing::complete)
        : SteppedPage(parent, showing), m_log(log) {
        for (int i = 0; i < count; ++i) {
            addBuildStep([this, name, i, nested, extra] {
                const std::string section = name + std::to_string(i);
                m_log.push_back(section);
                new QLabel(QString::fromStdString(section), this);
                if (i == 0 && nested) {
                    nested(*this);
                }
                if (i == 1 && extra) {
                    addBuildStep([this, name] { m_log.push_back(name + "+"); });
                }
            });
        }
    }
    // Sections built when the page first showed.
    int shownWith = -1;
    // Times builtAfterShowing() was called.
    int builtAfter = 0;

protected:
    void builtAfterShowing() override { ++builtAfter; }
    void showEvent(QShowEvent* event) override {
        SteppedPage::showEvent(event);
        if (shownWith < 0) {
            shownWith = static_cast<int>(findChildren<QLabel*>().size());
        }
    }

private:
    Log& m_log;
};

TEST(SteppedPage, BuiltAtOnceOrAheadTheSectionsComeInTheSameOrder) {
    struct Case {
        const char* what;
        bool ahead;
        // What is done to the page ahead before it is shown: steps taken.
        int stepsBeforeShow;
        bool finish;  // finishBuilding() instead of showing
    };
    const Case cases[] = {
        {"at once", false, 0, false},
        {"ahead, shown at once", true, 0, false},
        {"ahead, shown after two steps", true, 2, false},
        {"ahead, every step taken", true, 4, false},
        {"ahead, finished", true, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        std::unique_ptr<SectionsPage> page;
        {
            std::unique_ptr<SteppedPage::AheadScope> scope;
            if (c.ahead) {
                scope = std::make_unique<SteppedPage::AheadScope>();
            }
            page = std::make_unique<SectionsPage>(log, "s", 4);
        }
        EXPECT_EQ(page->isComplete(), !c.ahead);
        EXPECT_EQ(log.size(), c.ahead ? 0u : 4u);
        for (int step = 0; step < c.stepsBeforeShow; ++step) {
            EXPECT_EQ(log.size(), static_cast<std::size_t>(step));  // one section per step
            EXPECT_EQ(page->buildNextStep(), step < 3);
        }
        if (c.finish) {
            page->finishBuilding();
        } else {
            page->resize(200, 100);
            page->show();
            EXPECT_EQ(page->shownWith, 4);  // complete before it was visible
        }
        EXPECT_TRUE(page->isComplete());
        EXPECT_FALSE(page->buildNextStep());
        EXPECT_EQ(log, (Log{"s0", "s1", "s2", "s3"}));
    }
}

// A page that can show before it is complete does so only when constructed
// to be shown (a showing scope) or ahead: it shows its first state, then
// runs one step per turn after its first paint and says when it is done.
// Any other page shows complete, as it always does.
TEST(SteppedPage, APageThatCanShowFirstBuildsTheRestAfterItsFirstPaint) {
    using Showing = SteppedPage::Showing;
    struct Case {
        const char* what;
        Showing showing;
        bool showingScope;
        bool aheadScope;
        int shownWith;  // sections built when it first showed
    };
    const Case cases[] = {
        {"can show first, at once", Showing::beforeComplete, false, false, 3},
        {"can show first, to be shown", Showing::beforeComplete, true, false, 0},
        {"can show first, ahead", Showing::beforeComplete, false, true, 0},
        {"complete only, to be shown", Showing::complete, true, false, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Log log;
        std::unique_ptr<SectionsPage> page;
        {
            std::unique_ptr<SteppedPage::ShowingScope> showing;
            std::unique_ptr<SteppedPage::AheadScope> ahead;
            if (c.showingScope) {
                showing = std::make_unique<SteppedPage::ShowingScope>();
            }
            if (c.aheadScope) {
                ahead = std::make_unique<SteppedPage::AheadScope>();
            }
            page = std::make_unique<SectionsPage>(log, "s", 3, nullptr, nullptr, false, c.showing);
        }
        page->resize(200, 100);
        page->setUpdatesEnabled(false);  // painted only by grab()
        page->show();
        EXPECT_EQ(page->shownWith, c.shownWith);
        if (c.shownWith == 0) {
            QCoreApplication::processEvents();  // no paint yet: the steps wait for it
            EXPECT_EQ(page->stepsLeft(), 3u);
            page->setUpdatesEnabled(true);
            page->grab();  // its first paint
            for (std::size_t left = 3; left > 0; --left) {
                EXPECT_EQ(page->stepsLeft(), left);
                EXPECT_EQ(page->builtAfter, 0);
                QCoreApplication::sendPostedEvents(page.get(), QEvent::MetaCall);  // one turn
            }
        }
        QCoreApplication::processEvents();
        EXPECT_TRUE(page->isComplete());
        EXPECT_EQ(log, (Log{"s0", "s1", "s2"}));
        EXPECT_EQ(page->builtAfter, c.shownWith == 0 ? 1 : 0);
    }
}

// A step's own steps and the steps of a page built inside a step run right
// after that step, before the steps that waited already: the order of a
// page built at once.
TEST(SteppedPage, StepsAddedInsideAStepComeNext) {
    for (const bool ahead : {false, true}) {
        SCOPED_TRACE(ahead);
        Log log;
        auto nested = [&log](SectionsPage& outer) { new SectionsPage(log, "n", 2, &outer); };
        std::unique_ptr<SectionsPage> page;
        {
            std::unique_ptr<SteppedPage::AheadScope> scope;
            if (ahead) {
                scope = std::make_unique<SteppedPage::AheadScope>();
            }
            page = std::make_unique<SectionsPage>(log, "s", 3, nullptr, nested, true);
        }
        if (ahead) {
            EXPECT_TRUE(page->buildNextStep());
            EXPECT_EQ(log, (Log{"s0"}));
            EXPECT_EQ(page->stepsLeft(), 4u);  // n0, n1, s1, s2
            while (page->buildNextStep()) {
            }
        }
        EXPECT_EQ(log, (Log{"s0", "n0", "n1", "s1", "s+", "s2"}));
    }
}

// A nested page removed before its steps came drops them; the outer page
// goes on with its own.
TEST(SteppedPage, APageGoneDropsItsSteps) {
    Log log;
    QPointer<SectionsPage> inner;
    std::unique_ptr<SectionsPage> page;
    {
        const SteppedPage::AheadScope scope;
        page = std::make_unique<SectionsPage>(log, "s", 2, nullptr, [&](SectionsPage& outer) {
            inner = new SectionsPage(log, "n", 2, &outer);
        });
    }
    EXPECT_TRUE(page->buildNextStep());
    ASSERT_TRUE(inner);
    delete inner.data();
    page->finishBuilding();
    EXPECT_EQ(log, (Log{"s0", "s1"}));

    // A page built ahead and destroyed with its steps waiting runs none.
    Log dropped;
    {
        const SteppedPage::AheadScope scope;
        SectionsPage gone(dropped, "g", 3);
        EXPECT_EQ(gone.stepsLeft(), 3u);
    }
    EXPECT_TRUE(dropped.empty());
}

}  // namespace
}  // namespace zizarer
