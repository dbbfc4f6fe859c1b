// SPDX-License-Identifier: MIT
// The Find Files page's registration.
#include "model/search/SeekfoldEngine.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/search/FilenameSearchView.h"

namespace zizarer {

// Registers the Find Files page through a factory. Each time the factory runs it builds a view on
// a new search model, which is given a SeekfoldEngine of its own, so nothing is created at
// registration.
void registerFindFilesPage(WorkspacePages& pages) {
    pages.add(Workspace::findFiles,
              {[](ExplorerModel& model, const InspectorBinding&) -> QWidget* {
                   return new FilenameSearchView(model, new FilenameSearchModel(std::make_unique<SeekfoldEngine>()));
               },
               {},
               {}})
        .keep();
}

}  // namespace zizarer
