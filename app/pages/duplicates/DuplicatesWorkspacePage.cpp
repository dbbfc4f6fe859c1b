// SPDX-License-Identifier: MIT
// The Duplicates page's registration: the page of the loaded scan, wired to
// the model, started afresh for each scan.
#include "diskcore/foundation/DefaultsStore.h"
#include "model/ExplorerModel.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "pages/duplicates/DuplicatesScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {
namespace {

// Searches and staging through the model, moves through the Easy Move review
// of the scan the page was built for; an empty page without a scan.
QWidget* makeDuplicatesPage(ExplorerModel& model, const InspectorBinding&) {
    if (!model.scan()) {
        return new QWidget;
    }
    DuplicateReviewActions actions;
    DuplicateReviewModel& duplicates = model.duplicates();
    actions.onFind = [&duplicates] { duplicates.findDuplicates(); };
    actions.onCancel = [&duplicates] { duplicates.invalidateDuplicateReview(); };
    actions.onStage = [&duplicates](const std::vector<int64_t>& ids) { duplicates.stageDuplicateCopies(ids); };
    diskcore::SharedScan scan = model.scan();
    actions.onMove = [&model, scan](const std::vector<int64_t>& ids) {
        model.moves().reviewCopies(ids, *scan, model.excludedFolders());
    };
    return new DuplicateReviewView(duplicates, std::move(actions), diskcore::DefaultsStore::standard());
}

// The loaded scan's start date and root.
QString duplicatesIdentity(const ExplorerModel& model) {
    if (!model.scan()) {
        return {};
    }
    const auto& scan = *model.scan();
    return QString::number(scan.started.secondsSinceReferenceDate, 'g', 17) + QLatin1Char(':') +
           QString::fromStdString(scan.rootPath);
}

}  // namespace

void registerDuplicatesPage(WorkspacePages& pages) {
    pages.add(Workspace::duplicates, {makeDuplicatesPage, duplicatesIdentity, {duplicatesScreenshots()}}).keep();
}

}  // namespace zizarer
