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
// own (it keeps them per label). A rich-text, selectable or picture label
// measures itself. Interface thread.
class MeasuredLabel : public QLabel {
    Q_OBJECT

public:
    explicit MeasuredLabel(QWidget* parent = nullptr);

    int heightForWidth(int width) const override;
};

}  // namespace zizarer
