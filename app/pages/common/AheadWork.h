// SPDX-License-Identifier: MIT
// Work done on a hidden page ahead of its first showing, while the window is
// idle: its layouts, and paints that pay what a first paint costs.
#pragma once

#include <QSize>
#include <functional>
#include <vector>

class QImage;
class QWidget;

namespace zizarer {

// Lays `widget` out at `size`: a hidden widget's layouts wait for its
// showing, so each layout of the widgets it would show is activated,
// parents before their children. Sends no show event. Interface thread.
void layOutAhead(QWidget* widget, QSize size);

// Paints the `band`-th of `bands` horizontal bands of `widget` (the widgets
// that cross it, their shadows whole) into `canvas`, which is made as large
// as a band at the widget's device pixel ratio and kept for the next band,
// so that a page's first paint is paid in several short steps and its
// memory touched once. Interface thread.
void paintBandAhead(QWidget* widget, int band, int bands, QImage& canvas);

// A page that prepares itself ahead of time while hidden, in steps short
// enough to run one per turn of an idle event loop. Interface thread.
class PreparesAhead {
public:
    using Step = std::function<void()>;

    // The steps, in order. Each does nothing once the page is gone or
    // shown, so they may run at any later time.
    virtual std::vector<Step> aheadSteps() = 0;

protected:
    ~PreparesAhead() = default;
};

// The steps of a page whose whole first showing is paid ahead: its layout
// at its size, then its paint in `bands` bands (one image shared by the
// bands, freed by a last step). Each step does nothing once `page` is gone
// or visible. Interface thread.
std::vector<PreparesAhead::Step> layOutAndPaintAheadSteps(QWidget* page, int bands);

}  // namespace zizarer
