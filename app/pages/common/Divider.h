// SPDX-License-Identifier: MIT
// A one-pixel line in the secondary text colour at a given opacity.
#pragma once

#include <QFrame>

namespace zizarer {

class Divider : public QFrame {
    Q_OBJECT

public:
    Divider(double opacity, Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_opacity;
};

}  // namespace zizarer
