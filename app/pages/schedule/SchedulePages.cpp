// SPDX-License-Identifier: MIT
// The recurring scans' pages: the Recurring Scans tab of the settings window
// (its screenshot state runs with History's); no workspace of its own.
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/schedule/ScanScheduleSettingsView.h"

namespace zizarer {

void registerSchedulePages(WorkspacePages& pages) {
    pages.addSettingsTab({QStringLiteral("clock.arrow.circlepath"), QStringLiteral("Recurring Scans"),
                          [](FeatureHost& host, QWidget* parent) -> QWidget* {
                              return new ScanScheduleSettingsView(host, parent);
                          }})
        .keep();
}

}  // namespace zizarer
