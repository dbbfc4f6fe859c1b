// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

namespace zizarer {

class BrandMark : public QWidget {
    Q_OBJECT

public:
    explicit BrandMark(QWidget* parent = nullptr) : QWidget(parent) {}
};

}  // namespace zizarer
