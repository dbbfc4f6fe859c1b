// SPDX-License-Identifier: MIT
// The settings window's Recurring Scans tab.
#pragma once

class QWidget;

namespace zizarer {

class FeatureHost;

// The tab's content for `model`'s recurring scans. Interface thread.
QWidget* makeRecurringScansTab(FeatureHost& model, QWidget* parent);

}  // namespace zizarer
