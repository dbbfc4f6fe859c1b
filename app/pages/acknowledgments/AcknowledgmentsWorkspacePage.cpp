// SPDX-License-Identifier: MIT
// The acknowledgments feature's pages: the Acknowledgments page and its
// screenshot step, and the settings window's Acknowledgments tab.
#include "model/acknowledgments/LicenseNoticeModel.h"
#include "pages/acknowledgments/AcknowledgmentsView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/ScreenshotCapture.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Puts one view class into two registries: as a workspace page with its capture step, and as a
// settings tab. Both entries hold factories, so no view is built here; each call of a factory
// makes a new one over the LicenseNoticeModel that its context or host gives it.
void registerAcknowledgmentsPages(WorkspacePages& pages) {
    // Its screenshot step: the page in the window.
    ScreenshotState screenshot{1400, [](const ScreenshotScene& scene) {
                                   // The host changes workspace before the refresh, so the refresh
                                   // and the grab after it work on the new page.
                                   scene.host.setWorkspace(Workspace::acknowledgments);
                                   scene.refresh();
                                   return screenshots::save(&scene.window,
                                                            scene.out.filePath(QStringLiteral("state-acknowledgments.png")));
                               }};
    WorkspacePage page{[](const PageContext& context) -> QWidget* {
                           return new AcknowledgmentsView(context.model<LicenseNoticeModel>());
                       },
                       {},
                       {std::move(screenshot)}};
    page.kept = true;
    // `page` is moved from here, so `kept` has to be set before this call.
    pages.add(Workspace::acknowledgments, std::move(page)).keep();
    pages.addSettingsTab({QStringLiteral("heart.text.square"), QStringLiteral("Acknowledgments"),
                          [](FeatureHost& model, QWidget* parent) -> QWidget* {
                              return new AcknowledgmentsView(model.feature<LicenseNoticeModel>(), parent);
                          }})
        .keep();
}

}  // namespace zizarer
