// SPDX-License-Identifier: MIT
// A settings file that cannot be written (a full disk, a read-only home):
// flipping a page's control keeps the page running and the control showing
// the owner's choice; the failure goes to the log.
#include <QCheckBox>
#include <QComboBox>

#include "ModelTestSupport.h"
#include "UiTestSupport.h"
#include "diskcore/foundation/Error.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "pages/map/DiskMapView.h"
#include "pages/snapshots/SavedHistoryView.h"
#include "tests/support/AllModels.h"

namespace zizarer::test {
namespace {

class UnwritableSettings : public ModelTest {
protected:
    UnwritableSettings() {
        defaults = std::make_unique<diskcore::DefaultsStore>(
            temp.path() + "/config/defaults.json", [](const std::string&, const std::string&) {
                throw diskcore::EngineError("DefaultsStore", 1, "No space left on device.");
            });
        services.defaults = defaults.get();
    }
};

TEST_F(UnwritableSettings, APageControlKeepsTheOwnersChoice) {
    struct Case {
        const char* page;
        std::function<void(ExplorerModel&, diskcore::DefaultsStore&)> flip;
    } cases[] = {
        {"Duplicates: the hash cache",
         [](ExplorerModel& m, diskcore::DefaultsStore& store) {
             DuplicateReviewView page(m.feature<DuplicateReviewModel>(), {}, store);
             auto* cache = page.findChild<QCheckBox*>();
             ASSERT_NE(cache, nullptr);
             const bool before = cache->isChecked();
             cache->setChecked(!before);
             EXPECT_EQ(cache->isChecked(), !before);
         }},
        {"Applications: grouped by category",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             ApplicationsView page(m);
             auto* group = page.findChild<QCheckBox*>();
             ASSERT_NE(group, nullptr);
             const bool before = group->isChecked();
             group->setChecked(!before);
             EXPECT_EQ(group->isChecked(), !before);
         }},
        {"History: the retention policy",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             SavedHistoryView page(m);
             auto* picker = page.findChild<QComboBox*>();
             ASSERT_NE(picker, nullptr);
             emit picker->activated(0);
         }},
        {"Treemap: the layout",
         [](ExplorerModel& m, diskcore::DefaultsStore&) {
             DiskMapView view(m, true, 260, nullptr);
             view.setTreemapLayout("size");
             EXPECT_EQ(view.treemapLayout(), "size");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.page);
        EXPECT_NO_THROW(c.flip(model(), *defaults));
    }
}

}  // namespace
}  // namespace zizarer::test
