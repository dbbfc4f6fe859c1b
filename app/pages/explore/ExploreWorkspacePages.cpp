// SPDX-License-Identifier: MIT
// The pages of Storage and App Data.
#include "model/ExplorerModel.h"
#include "model/appdata/AppDataReviewModel.h"
#include "pages/common/StorageTheme.h"
#include "pages/explore/AppLeftoverReviewView.h"
#include "pages/explore/ExploreScreenshots.h"
#include "pages/explore/ReviewSections.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/insight/InsightScreenshots.h"
#include "pages/inspector/PreviewScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

namespace {

// Builds one made-up record for the App Data shot. Category and path both derive from folder and
// name: ".cache" and "mozilla" give "~/.cache" and "/home/me/.cache/mozilla". Status and reason
// are taken as given and not checked against each other, while the evidence wording and the
// unknowns are alike for every record.
AppLeftoverRecord sampleLeftover(int64_t id, const std::string& folder, const std::string& name,
                                 AppLeftoverRecord::Status status, const std::string& reason, int64_t bytes) {
    AppLeftoverRecord record;
    record.id = id;
    record.name = name;
    record.category = "~/" + folder;
    record.path = "/home/me/" + folder + "/" + name;
    record.status = status;
    record.reason = reason;
    record.evidence = {"Direct root in ~/" + folder + "; filename metadata only."};
    record.unknowns = {"Actual owner and current use are unverified.", "Removal safety and recoverability are unknown."};
    record.allocatedUpperBound = bytes;
    return record;
}

// The App Data card with a review of a few items, the candidate's detail
// open.
ScreenshotState appDataScreenshots() {
    // Works on the shared review model: it puts in a made-up review, shows it in a page of its
    // own, saves that page and empties the model again.
    return {1000, [](const ScreenshotScene& scene) {
                using S = AppLeftoverRecord::Status;
                AppLeftoverReviewResult result;
                // The two completeness values differ on purpose of the rows below: the partial
                // inventory goes with the unidentified ".cache" row, the complete flatpak one with
                // the candidate under ".var/app".
                result.inventoryCompleteness = AppLeftoverInventory::Completeness::partial;
                result.flatpakCompleteness = AppLeftoverInventory::Completeness::complete;
                result.inventoryCheckedAt = diskcore::Date::now();
                result.absenceEvidenceAvailable = true;
                result.flatpakEvidenceOnly = true;
                // Covers three statuses in four rows: one unidentified, two protected and one
                // unattributed candidate. The order matters, since the detail to open is picked by
                // index further down.
                result.records = {
                    sampleLeftover(1, ".cache", "mozilla", S::unidentified,
                                   "Installed-app reference is incomplete, unknown, empty, undated, or missing "
                                   "metadata; absence cannot be inferred.",
                                   412'000'000),
                    sampleLeftover(2, ".config", "org.gnome.Maps", S::protectedData,
                                   "OS, shared vendor, or ambiguous ownership must remain protected.", 12'288),
                    sampleLeftover(3, ".var/app", "com.spotify.Client", S::unattributedCandidate,
                                   "Identifier is absent from the supplied complete reference; ownership and removal "
                                   "safety remain unknown.",
                                   286'000'000),
                    sampleLeftover(4, ".var/app", "org.videolan.VLC", S::protectedData,
                                   "Matches an installed application reference.", 3'100'000)};
                auto& review = scene.model.appDataReview();
                // Passes a copy, because result is read again for the path to inspect.
                review.setReview({result});
                AppDataReviewSection page(review);
                StorageTheme::apply(&page);
                // pageSize may be unset in a scene, so it is tested before the call; the page then
                // gets 1000 by 760.
                page.resize(scene.pageSize ? scene.pageSize() : QSize(1000, 760));
                page.show();
                // Index 2 is the third record, id 3, the only candidate. The card is given the
                // path, so it has to be the one stored in the review. Moving or adding rows above
                // it means changing this index.
                page.card()->inspect(result.records[2].path);
                screenshots::settle();
                // The result is kept in a variable so that the review can be emptied before
                // returning, even after a failed save.
                const bool ok = screenshots::save(&page, scene.out.filePath(QStringLiteral("appdata.png")));
                review.setReview({});
                return ok;
            }};
}

}  // namespace

// Adds the Storage and App Data workspaces. The page factories run when called later, but the
// screenshot lists are put together here, during registration.
void registerExplorePages(WorkspacePages& pages) {
    pages.add(Workspace::explore,
              {[](ExplorerModel& model, const InspectorBinding& inspector) -> QWidget* {
                   return new StorageWorkspace(model, inspector);
               },
               {},
               [] {
                   // This lambda is called on the spot to join three lists into one: the map and
                   // inspector steps, then the insight steps, then the preview steps.
                   auto steps = exploreScreenshots();
                   // The returned list is a temporary that lives until the loop ends, so its steps
                   // can be moved out instead of copied.
                   for (auto& step : insightScreenshots()) {
                       steps.push_back(std::move(step));
                   }
                   for (auto& step : previewScreenshots()) {
                       steps.push_back(std::move(step));
                   }
                   return steps;
               }()})
        .keep();
    // This page leaves the inspector binding unused and takes only the review model from the
    // session. Its screenshot list holds the single state built above.
    pages.add(Workspace::appData,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* { return new AppDataReviewSection(model.appDataReview()); },
               {},
               {appDataScreenshots()}})
        .keep();
}

}  // namespace zizarer
