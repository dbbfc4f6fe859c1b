// SPDX-License-Identifier: MIT
// Opening a scanned item with the desktop's default application.
#pragma once

#include <cstdint>

namespace zizarer {

class ExplorerModel;

// Opens node `id` of the model's current scan with the default application
// when OpenSafety allows it; otherwise (an executable, a script with an
// execute bit, a desktop entry, a name that is not UTF-8…) shows it in the
// file manager through the model's reveal() and says why in the status
// line. Nothing without a scan or for an id outside it. Interface thread.
void openItem(ExplorerModel& model, int64_t id);

}  // namespace zizarer
