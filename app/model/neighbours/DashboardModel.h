// SPDX-License-Identifier: MIT
// Stand-in for the Dashboard page model; it starts no work. The dashboard
// subsystem replaces this file.
#pragma once

#include <QObject>

namespace zizarer {

class DashboardModel : public QObject {
    Q_OBJECT
public:
    explicit DashboardModel(QObject* parent = nullptr) : QObject(parent) {}
    bool loading() const { return false; }
};

}  // namespace zizarer
