// SPDX-License-Identifier: MIT
#include "pages/settings/RecurringScansTab.h"

#include "pages/schedule/ScanScheduleSettingsView.h"

namespace zizarer {

// Builds the schedule's settings view but returns it as a plain QWidget, so callers need not
// include its header.
QWidget* makeRecurringScansTab(FeatureHost& model, QWidget* parent) {
    return new ScanScheduleSettingsView(model, parent);
}

}  // namespace zizarer
