// SPDX-License-Identifier: MIT
// The Find Files feature's pages: the Find Files page.
#include "model/ExplorerModel.h"
#include "model/findFiles/SeekfoldEngine.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"
#include "pages/findFiles/FilenameSearchView.h"

namespace zizarer {

void registerFindFilesPages(WorkspacePages& pages) {
    pages.add(Workspace::findFiles,
              {[](const PageContext& context) -> QWidget* {
                   // The page searches the session's focus: its model is the
                   // session, with a search model of its own for each visit.
                   return new FilenameSearchView(context.model<ExplorerModel>(),
                                                 new FilenameSearchModel(std::make_unique<SeekfoldEngine>()));
               },
               {},
               {}})
        .keep();
}

}  // namespace zizarer
