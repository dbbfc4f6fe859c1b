// SPDX-License-Identifier: MIT
// The page of each workspace, built for the main region from the page the
// workspace registered (pages/registry/WorkspacePages.h).
#pragma once

#include <QString>

#include "model/Workspace.h"
#include "pages/registry/InspectorBinding.h"

class QWidget;

namespace zizarer {

class ExplorerModel;
class FeatureHost;

class WorkspaceContent {
public:
    // A new page for `workspace` (the caller owns it): the registered page,
    // or the placeholder page for a workspace without one. Interface thread.
    static QWidget* make(Workspace workspace, FeatureHost& host, const InspectorBinding& inspector);

    // What makes a workspace's page start afresh besides the workspace
    // itself, as its page registered it (the loaded scan's start date and
    // root for Duplicates); else empty. Interface thread.
    static QString identity(Workspace workspace, const FeatureHost& host);

    // True when `workspace` registered a page the window keeps once built.
    // Interface thread.
    static bool isKept(Workspace workspace);

    // The live scan page of the storage workspace.
    static QWidget* liveScanPage(ExplorerModel& model);
};

}  // namespace zizarer
