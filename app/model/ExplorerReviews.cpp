// SPDX-License-Identifier: MIT
// The project and App Data reviews, as far as their engines have landed:
// a refresh says the review is not available yet; cancel returns to idle.
#include "model/ExplorerModel.h"

namespace zizarer {

void ExplorerModel::reviewProjects() {
    if (!scan() || busy() || projectReviewStatus().isLoading()) {
        return;
    }
    assignProjectReviewStatus({ProjectPurgeViewStatus::Kind::error, "Project review is not available yet."});
}

void ExplorerModel::cancelProjectReview() {
    if (projectReviewStatus().isLoading()) {
        assignProjectReviewStatus(ProjectPurgeViewStatus::idle(kProjectReviewHint));
    }
}

void ExplorerModel::refreshAppDataReview() {
    if (!scan() || busy() || appDataReviewLoading()) {
        return;
    }
    assignAppDataReviewError(std::string("App Data review is not available yet."));
}

void ExplorerModel::cancelAppDataReview() {
    if (appDataReviewLoading()) {
        assignAppDataReviewLoading(false);
        assignAppDataReviewError(std::string("Review canceled. Refresh the app reference to continue."));
    }
}

}  // namespace zizarer
