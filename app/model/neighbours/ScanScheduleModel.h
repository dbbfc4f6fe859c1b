// SPDX-License-Identifier: MIT
// Stand-in for the recurring-scan model. It loads no record and starts no
// loop until the recurring-scan subsystem replaces this file.
#pragma once

#include <QObject>
#include <QPointer>

namespace diskcore {
class DefaultsStore;
}

namespace zizarer {

class ExplorerModel;

class ScanScheduleModel : public QObject {
    Q_OBJECT
public:
    ScanScheduleModel(ExplorerModel* explorer, diskcore::DefaultsStore& defaults, QObject* parent = nullptr);

    ExplorerModel* explorer() const;
    diskcore::DefaultsStore& defaults() const { return m_defaults; }

private:
    QPointer<QObject> m_explorer;
    diskcore::DefaultsStore& m_defaults;
};

}  // namespace zizarer
