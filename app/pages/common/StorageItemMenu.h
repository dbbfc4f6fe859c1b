// SPDX-License-Identifier: MIT
// The one context menu of a scanned item, shared by every list of items.
#pragma once

#include "diskcore/scan/DiskNode.h"

class QMenu;
class QWidget;

namespace zizarer {

class FeatureHost;

// Builds the menu of `node` (a node of the model's current scan, or of a
// page's own list when no scan is loaded) with the model's state as it
// stands now: "Inspect", "Open Folder" (folders), "Reveal in File Manager",
// "Move to another drive…" (not for the scan root, a symbolic link or
// without a scan; disabled while the model or Easy Move is busy or anything
// is staged), "Copy Ask AI Prompt" (folders), a divider, "Archive older
// conversations…" (items of an assistant's session history), "Add to
// Cleanup" or "Added to Cleanup" (disabled while busy, for the root and when
// staged) and, for the root, the line "The scan root is protected". The
// moving and archive lines are their features' (WorkspacePages::
// addItemMenuEntry), added in their places. Every action calls the model;
// the menu touches no file. The caller owns the menu
// (build it anew each time it is shown). Interface thread.
QMenu* makeStorageItemMenu(FeatureHost& model, const diskcore::DiskNode& node, QWidget* parent = nullptr);

}  // namespace zizarer
