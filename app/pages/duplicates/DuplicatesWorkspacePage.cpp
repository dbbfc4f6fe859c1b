// SPDX-License-Identifier: MIT
// The duplicates feature's pages: the Duplicates page of the loaded scan,
// started afresh for each scan.
#include "model/duplicates/DuplicateReviewModel.h"
#include "model/easyMove/EasyMoveModel.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "pages/duplicates/DuplicatesScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {
namespace {

// Searches and staging through the review, moves through the Easy Move review
// of the scan the page was built for; an empty page without a scan.
QWidget* makeDuplicatesPage(const PageContext& context) {
    FeatureHost& host = context.host;
    if (!host.scan()) {
        return new QWidget;
    }
    DuplicateReviewActions actions;
    DuplicateReviewModel& duplicates = context.model<DuplicateReviewModel>();
    actions.onFind = [&duplicates] { duplicates.findDuplicates(); };
    actions.onCancel = [&duplicates] { duplicates.invalidateDuplicateReview(); };
    actions.onStage = [&duplicates](const std::vector<int64_t>& ids) { duplicates.stageDuplicateCopies(ids); };
    diskcore::SharedScan scan = host.scan();
    actions.onMove = [&host, scan](const std::vector<int64_t>& ids) {
        host.feature<EasyMoveModel>().reviewCopies(ids, *scan, host.excludedFolders());
    };
    return new DuplicateReviewView(duplicates, std::move(actions));
}

// The loaded scan's start date and root.
QString duplicatesIdentity(const FeatureHost& host) {
    if (!host.scan()) {
        return {};
    }
    const auto& scan = *host.scan();
    return QString::number(scan.started.secondsSinceReferenceDate, 'g', 17) + QLatin1Char(':') +
           QString::fromStdString(scan.rootPath);
}

}  // namespace

void registerDuplicatesPages(WorkspacePages& pages) {
    pages.add(Workspace::duplicates, {makeDuplicatesPage, duplicatesIdentity, {duplicatesScreenshots()}}).keep();
}

}  // namespace zizarer
