// SPDX-License-Identifier: MIT
// A label whose heights for a width are measured once per process for each
// text and setting.
#pragma once

#include <QLabel>

namespace zizarer {

// A QLabel whose heights for a width (what a layout asks a wrapped label
// for, several times per width change; QLabel lays the text out for each
// ask) are QLabel's own, measured once per process for each text, font,
// width and geometry setting and shared by every MeasuredLabel that asks
// the same: pages are built anew on each switch, and laying out their
// wrapped texts was most of their construction. Size hints stay QLabel's
// own (it keeps them per label), but for the minimum height of a placed
// wrapped label (below). A rich-text, selectable or picture label
// measures itself. Interface thread.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    explicit MeasuredLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
    // A wrapped label that its layout has placed asks for at least the
    // height its text needs at its width, so that a layout which does not
    // ask for heights for a width (a window's own layout when the text
    // changes while it is shown) still gives it every line. Before its
    // first placement, and unwrapped, QLabel's own.
    QSize minimumSizeHint() const override;

protected:
    // A new width is a new height: the layout asks again.
    void resizeEvent(QResizeEvent* event) override;
};

}  // namespace zizarer
