// SPDX-License-Identifier: MIT
// The page half of each built-in feature (model/FeatureList.h): one
// registration function per page folder, `register<Name>Pages`;
// `registerBuiltInWorkspacePages` calls them all.
#pragma once

#include "model/FeatureList.h"

namespace zizarer {

class WorkspacePages;

#define ZIZARER_DECLARE_PAGES(name, Name) void register##Name##Pages(WorkspacePages& pages);
ZIZARER_FEATURES(ZIZARER_DECLARE_PAGES)
#undef ZIZARER_DECLARE_PAGES

}  // namespace zizarer
