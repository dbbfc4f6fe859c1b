// SPDX-License-Identifier: MIT
// The insight feature's pages: it shows in the storage workspace's inspector
// (its registered sections) and has no workspace of its own; its screenshot
// states (the explanation sheet, the symlink sections) run with the pages'
// steps.
#include "pages/insight/InsightInspectorSections.h"
#include "pages/insight/InsightScreenshots.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerInsightPages(WorkspacePages& pages) {
    registerInsightInspectorSections(pages);
    pages.addScreenshots(insightScreenshots()).keep();
}

}  // namespace zizarer
