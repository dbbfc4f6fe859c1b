// SPDX-License-Identifier: MIT
// The settings window's Recurring Scans tab.
#pragma once

class QWidget;

namespace zizarer {

class ExplorerModel;

// The tab's content for `model`'s recurring scans. Interface thread.
QWidget* makeRecurringScansTab(ExplorerModel& model, QWidget* parent);

}  // namespace zizarer
