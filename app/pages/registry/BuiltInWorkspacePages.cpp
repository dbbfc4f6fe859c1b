// SPDX-License-Identifier: MIT
#include "pages/registry/BuiltInWorkspacePages.h"

#include "pages/registry/WorkspacePages.h"

namespace zizarer {

// Expands the feature list into one registration call per feature, in list order, all on the same
// registry.
void registerBuiltInWorkspacePages(WorkspacePages& pages) {
#define ZIZARER_REGISTER_PAGES(name, Name) register##Name##Pages(pages);
    ZIZARER_FEATURES(ZIZARER_REGISTER_PAGES)
#undef ZIZARER_REGISTER_PAGES
}

}  // namespace zizarer
