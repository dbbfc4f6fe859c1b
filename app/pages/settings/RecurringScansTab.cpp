// SPDX-License-Identifier: MIT
#include "pages/settings/RecurringScansTab.h"

#include "pages/common/StorageEmptyView.h"

namespace zizarer {

QWidget* makeRecurringScansTab(ExplorerModel&, QWidget* parent) {
    return new StorageEmptyView(QStringLiteral("Recurring Scans"),
                                QStringLiteral("clock.arrow.circlepath"),
                                QStringLiteral("Recurring scans are not available yet."), parent);
}

}  // namespace zizarer
