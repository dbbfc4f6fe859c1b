// SPDX-License-Identifier: MIT
// The Easy Move sheet's states for --screenshot-workspaces.
#pragma once

#include <QDir>

class QWidget;

namespace zizarer {

class ExplorerView;
class FeatureHost;

// Saves "Easy Move-history.png" (empty), "Easy Move-records.png" (a record
// in every state), "Easy Move-review.png", "Easy Move-batch.png" and
// "Easy Move-busy.png" into `out`, the sheet over `window`; closes the sheet
// afterwards. False when a picture could not be saved. Interface thread.
bool saveEasyMoveStates(QWidget& window, ExplorerView& view, FeatureHost& model, const QDir& out);

}  // namespace zizarer
