// SPDX-License-Identifier: MIT
// A widget that is pure decoration: screen readers pass over it.
#pragma once

#include <QWidget>

namespace zizarer {

// Base of the drawings that carry no information of their own (page
// illustrations, the brand mark beside the product name). Its accessible
// interface has no name, no role (QAccessible::NoRole) and the invisible
// state, so AT-SPI readers skip it; it takes no keyboard focus. (Qt cannot
// leave a child widget out of its parent's accessible children, so the
// object is still listed, as an invisible one.) Interface thread.
class DecorativeWidget : public QWidget {
    Q_OBJECT

public:
    explicit DecorativeWidget(QWidget* parent = nullptr);
};

}  // namespace zizarer
