// SPDX-License-Identifier: MIT
// The skipped-items details state of the screenshot run.
#pragma once

#include <QDialog>
#include <functional>

namespace zizarer {

class ExplorerModelSeam;
class ExplorerView;
class FeatureHost;

// Opens the skipped-items details over the window for a scan of the home
// folder that recorded 48 places (one name not UTF-8, one path longer than
// the column) and hands the sheet to `save`; then closes it and puts the
// model's scan back as it was. What `save` returned (false without a sheet).
bool saveSkippedDetailsState(ExplorerView& view, FeatureHost& model, ExplorerModelSeam seam,
                             const std::function<bool(QDialog*)>& save);

}  // namespace zizarer
