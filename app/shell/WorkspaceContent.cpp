// SPDX-License-Identifier: MIT
#include "shell/WorkspaceContent.h"

#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "pages/aisessions/AISessionsView.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/duplicates/DuplicateReviewView.h"
#include "diskcore/foundation/DefaultsStore.h"
#include "pages/explore/LiveScanView.h"
#include "pages/explore/ReviewSections.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/pending/PendingPage.h"
#include "pages/settings/AcknowledgmentsView.h"
#include "pages/cleanup/CleanupPage.h"
#include "pages/search/FilenameSearchView.h"
#include "pages/history/SavedHistoryView.h"
#include "model/search/SeekfoldEngine.h"
#include "quovaryui/text/QVFonts.h"
#include "pages/agents/AgentAccessView.h"

namespace zizarer {
namespace {

// The Duplicates page of the loaded scan, wired to the model: searches and
// staging through the model, moves through the Easy Move review of the scan
// the page was built for.
QWidget* makeDuplicatesPage(ExplorerModel& model) {
    DuplicateReviewActions actions;
    actions.onFind = [&model] { model.findDuplicates(); };
    actions.onCancel = [&model] { model.invalidateDuplicateReview(); };
    actions.onStage = [&model](const std::vector<int64_t>& ids) { model.stageDuplicateCopies(ids); };
    diskcore::SharedScan scan = model.scan();
    actions.onMove = [&model, scan](const std::vector<int64_t>& ids) {
        model.moves().reviewCopies(ids, *scan, model.excludedFolders());
    };
    return new DuplicateReviewView(model, std::move(actions), diskcore::DefaultsStore::standard());
}

}  // namespace

QWidget* WorkspaceContent::make(Workspace workspace, ExplorerModel& model, const InspectorBinding& inspector) {
    switch (workspace) {
    case Workspace::explore:
        return new StorageWorkspace(model, inspector);
    case Workspace::projects:
        return new ProjectReviewSection(model.projectReview());
    case Workspace::appData:
        return new AppDataReviewSection(model.appDataReview());
    case Workspace::acknowledgments:
        return new AcknowledgmentsView;
    case Workspace::cleanup:
        return new CleanupPage(model);
    case Workspace::duplicates:
        if (!model.scan()) {
            return new QWidget;
        }
        return makeDuplicatesPage(model);
    case Workspace::findFiles:
        return new FilenameSearchView(model, new FilenameSearchModel(std::make_unique<SeekfoldEngine>()));
    case Workspace::snapshots:
        return new SavedHistoryView(model);
    case Workspace::aiSessions:
        return new AISessionsView(model);
    case Workspace::agents:
        return new AgentAccessView(model.agentAccess(), model.platform());
    default:
        return new PendingPage(workspace);
    }
}

QString WorkspaceContent::identity(Workspace workspace, const ExplorerModel& model) {
    if (workspace != Workspace::duplicates || !model.scan()) {
        return {};
    }
    const auto& scan = *model.scan();
    return QString::number(scan.started.secondsSinceReferenceDate, 'g', 17) + QLatin1Char(':') +
           QString::fromStdString(scan.rootPath);
}

QWidget* WorkspaceContent::liveScanPage(ExplorerModel& model) { return new LiveScanView(model); }

}  // namespace zizarer
