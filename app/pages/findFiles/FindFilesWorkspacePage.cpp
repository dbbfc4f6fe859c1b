// SPDX-License-Identifier: MIT
// The Find Files feature's pages: the Find Files page.
#include "model/findFiles/SeekfoldEngine.h"
#include "pages/findFiles/FilenameSearchView.h"
#include "pages/registry/BuiltInWorkspacePages.h"
#include "pages/registry/WorkspacePages.h"

namespace zizarer {

void registerFindFilesPages(WorkspacePages& pages) {
    pages.add(Workspace::findFiles,
              {[](const PageContext& context) -> QWidget* {
                   // The page searches the session's focus, with a search
                   // model of its own.
                   return new FilenameSearchView(context.host,
                                                 new FilenameSearchModel(std::make_unique<SeekfoldEngine>()));
               },
               {},
               {}})
        .keep();
}

}  // namespace zizarer
