// SPDX-License-Identifier: MIT
#include "shell/WorkspaceContent.h"

#include <QLabel>
#include <QVBoxLayout>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "pages/common/StorageEmptyView.h"
#include "pages/common/TextTone.h"
#include "pages/explore/LiveScanView.h"
#include "pages/explore/ReviewSections.h"
#include "pages/explore/StorageWorkspace.h"
#include "pages/pending/PendingPage.h"
#include "pages/cleanup/CleanupPage.h"
#include "quovaryui/text/QVFonts.h"

namespace zizarer {
namespace {

}  // namespace

QWidget* WorkspaceContent::make(Workspace workspace, ExplorerModel& model, const InspectorBinding& inspector) {
    switch (workspace) {
    case Workspace::explore:
        return new StorageWorkspace(model, inspector);
    case Workspace::projects:
        return new ProjectReviewSection(model);
    case Workspace::appData:
        return new AppDataReviewSection(model);
    case Workspace::cleanup:
        return new CleanupPage(model);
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
