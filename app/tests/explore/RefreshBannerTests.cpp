// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <QLabel>

#include "ModelTestSupport.h"
#include "model/StorageLabels.h"
#include "shell/ExplorerView.h"
#include "shell/ZizarerApp.h"
#include "tests/support/AllModels.h"

namespace zizarer {
namespace {

using namespace test;

class RefreshBanner : public ModelTest {};

// The banner after a cleanup names a place of the scan shown, and only such
// a place: the scan's root, a folder inside it or one above it.
TEST_F(RefreshBanner, FollowsTheScanShown) {
    MainWindow window(model());
    ExplorerView* view = window.view();
    auto* banner = window.findChild<QWidget*>(QStringLiteral("refresh-banner"));
    ASSERT_TRUE(banner);
    model().setCleanupRefreshPaths({"/srv/data", "/home/ana/Projects", "/home"}, testSeam());
    const auto detail = [&] {
        for (auto* label : banner->findChildren<QLabel*>()) {
            if (label->text().startsWith(QStringLiteral("Rescan "))) {
                return label->text();
            }
        }
        return QString();
    };
    struct Case {
        const char* root;  // none: no scan shown
        std::optional<std::string> named;
    };
    const Case cases[] = {
        {nullptr, "/srv/data"},               // no scan: the first place
        {"/srv/data", "/srv/data"},           // the root itself
        {"/home/ana", "/home/ana/Projects"},  // a folder inside the root
        {"/home/ana/Music", "/home"},         // a folder above the root
        {"/srv/database", std::nullopt},      // a name that only begins alike
        {"/opt", std::nullopt},               // another place
    };
    for (const Case& c : cases) {
        if (c.root) {
            TreeBuilder tree(c.root);
            tree.file(0, "x", 4096);
            model().setScan(tree.build(), testSeam());
        } else {
            model().setScan(nullptr, testSeam());
        }
        view->refreshNow();
        const std::string label = c.root ? c.root : "none";
        EXPECT_EQ(model().shownCleanupRefreshPath(), c.named) << label;
        EXPECT_EQ(!banner->isHidden(), c.named.has_value()) << label;
        if (c.named) {
            EXPECT_EQ(detail(), QString::fromStdString("Rescan " + StorageLabels::location(*c.named) +
                                                        " for current totals. Trash uses space until emptied."))
                << label;
        }
    }
}

}  // namespace
}  // namespace zizarer
