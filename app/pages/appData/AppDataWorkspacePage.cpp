// SPDX-License-Identifier: MIT
// The App Data feature's pages: the review of app leftovers and its
// screenshot state.
#include "model/appData/AppDataReviewModel.h"
#include "pages/appData/AppDataReviewSection.h"
#include "pages/appData/AppLeftoverReviewView.h"
#include "pages/common/StorageTheme.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

namespace {

// Registers the App Data page with the workspace and supplies a screenshot scene for it. The scene
// fills a result with made-up records, puts it into the scene's review model, builds a real page
// on that model, opens one record and saves the picture. This helper makes one such record,
// deriving category, path and evidence from the same folder and name so that they agree.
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
    // The bound is set for each sample, so no row falls back to the unknown size text.
    record.allocatedUpperBound = bytes;
    return record;
}

// The App Data card with a review of a few items, the candidate's detail
// open.
ScreenshotState appDataScreenshots() {
    return {1000, [](const ScreenshotScene& scene) {
                using S = AppLeftoverRecord::Status;
                AppLeftoverReviewResult result;
                result.inventoryCompleteness = AppLeftoverInventory::Completeness::partial;
                result.flatpakCompleteness = AppLeftoverInventory::Completeness::complete;
                result.inventoryCheckedAt = diskcore::Date::now();
                result.absenceEvidenceAvailable = true;
                // Together with the partial app inventory above, this makes the card show its
                // yellow note about Flatpak-only coverage.
                result.flatpakEvidenceOnly = true;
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
                auto& review = scene.model<AppDataReviewModel>();
                // Set before the page exists, because the page's constructor reads the model once
                // and then already finds the records.
                review.setReview({result});
                AppDataReviewSection page(review);
                StorageTheme::apply(&page);
                // The scene's size function may be empty; the page is then 1000 by 760.
                page.resize(scene.pageSize ? scene.pageSize() : QSize(1000, 760));
                page.show();
                // Index 2 is the third record, the only unattributed candidate, so the detail
                // opens with the cleanup review button visible. The path has to equal the record's
                // path exactly, as the card finds records by comparing it.
                page.card()->inspect(result.records[2].path);
                screenshots::settle();
                const bool ok = screenshots::save(&page, scene.out.filePath(QStringLiteral("appdata.png")));
                // Clears the sample records from the model whether or not saving worked, which is
                // why the outcome is held in a variable until after this call.
                review.setReview({});
                return ok;
            }};
}

}  // namespace

// The factory runs with a page context and takes the review model from it, so the page shares that
// model instead of owning one.
void registerAppDataPages(WorkspacePages& pages) {
    pages.add(Workspace::appData,
              {[](const PageContext& context) -> QWidget* {
                   return new AppDataReviewSection(context.model<AppDataReviewModel>());
               },
               {},
               {appDataScreenshots()}})
        .keep();
}

}  // namespace zizarer
