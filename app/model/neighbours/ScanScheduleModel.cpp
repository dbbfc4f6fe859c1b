// SPDX-License-Identifier: MIT
#include "model/neighbours/ScanScheduleModel.h"

#include "model/ExplorerModel.h"

namespace zizarer {

// Keeps the explorer and the settings store it is given, and casts the held explorer pointer back
// to ExplorerModel when asked.
ScanScheduleModel::ScanScheduleModel(ExplorerModel* explorer, diskcore::DefaultsStore& defaults, QObject* parent)
    : QObject(parent), m_explorer(explorer), m_defaults(defaults) {}

ExplorerModel* ScanScheduleModel::explorer() const { return static_cast<ExplorerModel*>(m_explorer.data()); }

}  // namespace zizarer
