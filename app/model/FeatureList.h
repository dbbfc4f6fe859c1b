// SPDX-License-Identifier: MIT
// The built-in features, the one list of them. Each entry names a folder
// pair, model/<name>/ and pages/<name>/: the model folder defines
// `FeatureModule <name>Module()` (its <Name>Module.cpp), the page folder
// `void register<Name>Pages(WorkspacePages&)` (its <Name>WorkspacePage.cpp;
// <Name>Pages.cpp for a feature without a workspace of its own).
// Both layers read this list: the model makes the modules' feature models
// in this order, the pages register in this order.
//
// ZIZARER_FEATURE_DEPENDS declares, for each feature that includes another
// feature's folders, the features it includes; a feature without a line
// includes none. scripts/check-boundaries (run by `make test`) refuses any
// other include that crosses from one feature into another, and a cycle.
// What several features share lives in model/ or pages/common/ instead.
#pragma once

#define ZIZARER_FEATURES(FEATURE)          \
    FEATURE(processes, Processes)          \
    FEATURE(agents, Agents)                \
    FEATURE(macControls, MacControls)      \
    FEATURE(findFiles, FindFiles)          \
    FEATURE(aiSessions, AISessions)        \
    FEATURE(developer, Developer)          \
    FEATURE(explore, Explore)              \
    FEATURE(applications, Applications)    \
    FEATURE(snapshots, Snapshots)          \
    FEATURE(duplicates, Duplicates)        \
    FEATURE(projects, Projects)            \
    FEATURE(appData, AppData)              \
    FEATURE(cleanup, Cleanup)              \
    FEATURE(acknowledgments, Acknowledgments) \
    FEATURE(dashboard, Dashboard)          \
    FEATURE(easyMove, EasyMove)            \
    FEATURE(insight, Insight)              \
    FEATURE(schedule, Schedule)

#define ZIZARER_FEATURE_DEPENDS(DEPENDS)                   \
    DEPENDS(processes, schedule)                           \
    DEPENDS(agents, findFiles duplicates)                  \
    DEPENDS(macControls, aiSessions)                       \
    DEPENDS(explore, cleanup developer)                    \
    DEPENDS(snapshots, findFiles schedule)                 \
    DEPENDS(duplicates, easyMove)                          \
    DEPENDS(cleanup, developer easyMove insight dashboard) \
    DEPENDS(easyMove, aiSessions)
