// SPDX-License-Identifier: MIT
// The Applications page and the App Data card offscreen: the list's states,
// grouping and search, the block reasons on the remove control, the removal
// sheet's buttons, and the card's warnings, list height and detail.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

#include "UiTestSupport.h"
#include "model/ExplorerModel.h"
#include "model/ExplorerPlatform.h"
#include "pages/applications/ApplicationRemovalSheet.h"
#include "pages/applications/ApplicationsView.h"
#include "pages/common/StorageButton.h"
#include "pages/explore/AppLeftoverReviewView.h"

namespace zizarer {
namespace {

using uitest::settle;

// Feeds the Applications page, the removal sheet and the leftover card with made-up data and reads
// their widgets back. The fixture builds a model whose discovery, measuring and running-app
// services are stubs, then puts four apps in through showInventory, which the page and sheet tests
// share. Page tests change a control, call settle and then look at the list or button. The card
// test needs no model: it passes results to setResult and collects the card's callbacks in
// vectors. The entry helper gives every app the same package and Flatpak ID, whatever its kind.
InstalledApplication entry(std::string name, std::string id, ApplicationKind kind, std::string category) {
    InstalledApplication app;
    app.name = std::move(name);
    app.id = std::move(id);
    app.kind = kind;
    app.category = std::move(category);
    app.flatpakID = "org.example.Flat";
    app.package = "pkg";
    return app;
}

class ApplicationsPage : public ::testing::Test {
protected:
    void SetUp() override {
        ExplorerServices services = ExplorerServices::standard();
        services.startupCheck = true;
        // Finds nothing, so no app installed on the test machine can get into the list; the four
        // apps come from showInventory below.
        services.applications.discover = [](const diskcore::CancellationToken&) {
            return std::vector<InstalledApplication>{};
        };
        // An empty optional stands for a size that could not be measured.
        services.applications.measure = [](const InstalledApplication&, const diskcore::CancellationToken&) {
            return std::optional<int64_t>();
        };
        services.applications.running = [] { return diskcore::RunningApplications{}; };
        // Tool.AppImage lies in this folder, which is what lets it be removed while the others are
        // blocked.
        services.applications.appImageDir = "/home/me/Applications";
        model = std::make_unique<ExplorerModel>(std::move(services), platform);
        model->installedApplications().showInventory(
            {entry("Chess", "/usr/share/applications/chess.desktop", ApplicationKind::debianPackage, "Games"),
             entry("Flat", "/var/lib/flatpak/app/org.example.Flat", ApplicationKind::flatpak, "Games"),
             entry("Tool", "/home/me/Applications/Tool.AppImage", ApplicationKind::appImage, "Utilities"),
             entry("Notes", "/home/me/.local/share/applications/notes.desktop", ApplicationKind::other,
                   "Uncategorized")},
            "4 apps found in standard application folders");
    }
    // Background work has to end before the model it belongs to is destroyed.
    void TearDown() override {
        model->waitForWorkers();
        model.reset();
    }
    // Returns the first row whose text begins with the name, or null if there is none. The
    // recursive match also reaches rows under group headers, and the prefix match allows for text
    // after the name.
    QTreeWidgetItem* row(ApplicationsView& page, const QString& name) {
        for (auto* item : page.list()->findItems(name, Qt::MatchStartsWith | Qt::MatchRecursive)) {
            return item;
        }
        return nullptr;
    }

    // Declared before the model, which is built with it, so it is destroyed after the model.
    HeadlessPlatform platform;
    std::unique_ptr<ExplorerModel> model;
};

TEST_F(ApplicationsPage, GroupsSearchAndEmptyStates) {
    ApplicationsView page(*model);
    page.show();
    settle();
    // Chess and Flat share Games, so four apps make three groups: Games, Utilities and
    // Uncategorized. Uncategorized comes last, although by the alphabet it would precede
    // Utilities.
    ASSERT_EQ(page.list()->topLevelItemCount(), 3);
    EXPECT_EQ(page.list()->topLevelItem(0)->text(0), QStringLiteral("Games  ·  2 apps"));
    EXPECT_EQ(page.list()->topLevelItem(2)->text(0), QStringLiteral("Uncategorized  ·  1 apps"));
    // The spaces around the word and its lower case must not matter: this still finds Tool and
    // leaves only its group.
    page.searchField()->setText(QStringLiteral("  tool "));
    settle();
    ASSERT_EQ(page.list()->topLevelItemCount(), 1);
    EXPECT_EQ(page.list()->topLevelItem(0)->text(0), QStringLiteral("Utilities  ·  1 apps"));
    page.searchField()->setText(QStringLiteral("blender"));
    settle();
    EXPECT_FALSE(page.list()->isVisible());
    // Takes the first label findChild meets to be the empty-state message, so another label placed
    // ahead of it would change what is checked.
    EXPECT_TRUE(page.findChild<QLabel*>()->isVisible());
    // The search is cleared before grouping is switched off, since \"blender\" would otherwise
    // still filter out all four apps.
    page.searchField()->clear();
    page.findChild<QCheckBox*>()->setChecked(false);
    settle();
    EXPECT_EQ(page.list()->topLevelItemCount(), 4) << "one flat list without headers";
}

// Each kind's block reason reaches the remove control; only the AppImage
// may be reviewed.
TEST_F(ApplicationsPage, RemoveFollowsTheBlockReason) {
    ApplicationsView page(*model);
    page.findChild<QCheckBox*>()->setChecked(false);
    page.show();
    settle();
    // The Chess and Flat texts contain the package and Flatpak ID set by entry, so changing those
    // values there means changing them here.
    struct Case {
        const char* name;
        bool enabled;
        const char* help;
    } cases[] = {
        {"Chess", false, "Installed by the Debian package pkg. Remove it with the package manager."},
        {"Flat", false, "Installed with Flatpak. Remove it with: flatpak uninstall org.example.Flat"},
        {"Notes", false, "Only AppImages in your Applications folder can be moved to the Trash."},
        {"Tool", true, "Review and remove Tool…"},
    };
    for (const auto& c : cases) {
        auto* item = row(page, QString::fromUtf8(c.name));
        ASSERT_NE(item, nullptr) << c.name;
        page.list()->setCurrentItem(item);
        // Qt keeps the current item and the selection as separate states, so both are set.
        item->setSelected(true);
        settle();
        EXPECT_EQ(page.removeButton()->isEnabled(), c.enabled) << c.name;
        EXPECT_EQ(page.removeButton()->toolTip(), QString::fromUtf8(c.help)) << c.name;
    }
}

TEST_F(ApplicationsPage, SheetButtonsFollowTheReview) {
    auto plan = std::make_shared<ApplicationRemovalPlan>();
    plan->path = "/home/me/Applications/Tool.AppImage";
    plan->allocatedBytes = 4096;
    auto& apps = model->installedApplications();
    ApplicationRemovalSheet sheet(*model);
    // The review goes into the model first; follow then brings the sheet in line with it.
    apps.showRemovalReview({QUuid::createUuid(), apps.apps()[2], plan});
    sheet.follow();
    EXPECT_TRUE(sheet.moveButton()->isEnabled());
    EXPECT_TRUE(sheet.cancelButton()->isDefault()) << "a destructive step defaults to Cancel";
    // The same plan comes back with an error text, so the error alone is what disables the move
    // button.
    apps.showRemovalReview({QUuid::createUuid(), apps.apps()[2], plan}, "Could not move Tool to Trash.");
    EXPECT_FALSE(sheet.moveButton()->isEnabled()) << "after a failure only Cancel goes on";
    EXPECT_TRUE(sheet.cancelButton()->isEnabled());
    // Cancel must clear the review and its error together, leaving nothing of the failed attempt
    // in the model.
    sheet.cancelButton()->click();
    EXPECT_FALSE(apps.removalReview());
    EXPECT_FALSE(apps.removalError());
}

// The path is built from the name, so records need distinct names: the card's inspect finds a
// record by its path.
AppLeftoverRecord leftover(int64_t id, const std::string& name, AppLeftoverRecord::Status status) {
    AppLeftoverRecord record;
    record.id = id;
    record.name = name;
    record.path = "/home/me/.cache/" + name;
    record.category = "~/.cache";
    record.status = status;
    record.reason = "Reason of " + name + ".";
    record.evidence = {"Direct root in ~/.cache; filename metadata only."};
    record.allocatedUpperBound = 4096;
    return record;
}

TEST(AppLeftoverCard, WarningsListHeightAndDetail) {
    using Status = AppLeftoverRecord::Status;
    std::vector<AppLeftoverRecord> inspected, reviewed;
    // The callbacks hold references to the two vectors, which are declared before the card and so
    // outlive it.
    AppLeftoverReviewView card([&](const AppLeftoverRecord& r) { inspected.push_back(r); },
                               [&](const AppLeftoverRecord& r) { reviewed.push_back(r); });
    card.show();
    struct Case {
        size_t records;
        int height;
    } heights[] = {{1, 64}, {4, 256}, {5, 280}, {9, 280}};
    // The list grows by 64 per record up to a limit of 280: one record gives 64 and four give 256,
    // while five would need 320 and are cut to 280, as are nine.
    for (const auto& c : heights) {
        AppLeftoverReviewResult result;
        for (size_t i = 0; i < c.records; ++i) {
            result.records.push_back(leftover(static_cast<int64_t>(i), "org.x.App" + std::to_string(i), Status::unidentified));
        }
        card.setResult(result, true);
        EXPECT_EQ(card.list()->height(), c.height) << c.records;
    }

    // Only the completeness and one protected record are set. The missing check time reads as
    // \"checked unknown\", and without absence evidence the warning says that no candidates are
    // offered.
    AppLeftoverReviewResult partial;
    partial.inventoryCompleteness = AppLeftoverInventory::Completeness::partial;
    partial.records = {leftover(1, "org.x.Kept", Status::protectedData)};
    card.setResult(partial, true);
    EXPECT_TRUE(card.referenceLine()->text().startsWith(QStringLiteral("App folders: partial · checked unknown")));
    EXPECT_EQ(card.coverageWarning()->text(),
              QStringLiteral("Reference coverage is insufficient. No absence-based candidates are offered."));
    card.inspect(partial.records[0].path);
    // isVisibleTo asks whether the button would show whenever the card does, so the answer does
    // not depend on the card being on screen.
    EXPECT_FALSE(card.reviewButton()->isVisibleTo(&card)) << "only a candidate can be sent to review";

    AppLeftoverReviewResult flatpakOnly;
    // Absence evidence exists here but covers Flatpak data alone, so the warning narrows what can
    // be offered instead of ruling everything out.
    flatpakOnly.absenceEvidenceAvailable = true;
    flatpakOnly.flatpakEvidenceOnly = true;
    flatpakOnly.records = {leftover(2, "org.x.Gone", Status::unattributedCandidate)};
    card.setResult(flatpakOnly, false);
    EXPECT_EQ(card.coverageWarning()->text(),
              QStringLiteral("Only Flatpak app data can be offered: other apps are not all identifiable."));
    card.inspect(flatpakOnly.records[0].path);
    EXPECT_TRUE(card.reviewButton()->isVisibleTo(&card));
    // The false passed to setResult disables the button without hiding it.
    EXPECT_FALSE(card.reviewButton()->isEnabled()) << "disabled while the model is busy or loading";
    // The same result with true enables the button. The detail still shows the record inspected
    // before, so the click needs no second inspect.
    card.setResult(flatpakOnly, true);
    card.reviewButton()->click();
    ASSERT_EQ(reviewed.size(), 1u);
    EXPECT_EQ(reviewed[0].path, flatpakOnly.records[0].path);
}

}  // namespace
}  // namespace zizarer
