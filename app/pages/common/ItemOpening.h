// SPDX-License-Identifier: MIT
// Opening a scanned item with the desktop's default application.
#pragma once

#include <cstdint>

namespace zizarer {

class ExplorerModel;

// The pages' Open action: ExplorerModel::openItem (viewer content opens in
// its default application, anything else is shown in the file manager, and
// the status line says what happened). Interface thread.
void openItem(ExplorerModel& model, int64_t id);

}  // namespace zizarer
