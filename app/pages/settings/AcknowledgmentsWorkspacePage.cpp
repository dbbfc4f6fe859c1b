// SPDX-License-Identifier: MIT
// The Acknowledgments page's registration.
#include "model/ExplorerModel.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/settings/AcknowledgmentsView.h"

namespace zizarer {

// Registers the Acknowledgments page together with a screenshot step. The page factory ignores
// both of its arguments, as the view is built without them. The step first switches the workspace,
// then refreshes the scene and only then saves the window, so that the picture shows this page and
// not the one before it.
void registerAcknowledgmentsPage(WorkspacePages& pages) {
    // Its screenshot step: the page in the window.
    ScreenshotState screenshot{1400, [](const ScreenshotScene& scene) {
                                   scene.model.setWorkspace(Workspace::acknowledgments);
                                   scene.refresh();
                                   return screenshots::save(&scene.window,
                                                            scene.out.filePath(QStringLiteral("state-acknowledgments.png")));
                               }};
    WorkspacePage page{[](ExplorerModel&, const InspectorBinding&) -> QWidget* { return new AcknowledgmentsView; },
                       {},
                       {std::move(screenshot)}};
    page.kept = true;
    pages.add(Workspace::acknowledgments, std::move(page)).keep();
}

}  // namespace zizarer
