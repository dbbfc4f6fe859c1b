// SPDX-License-Identifier: MIT
#include "pages/common/ItemOpening.h"

#include "model/ExplorerModel.h"

namespace zizarer {

void openItem(ExplorerModel& model, int64_t id) { model.openItem(id); }

}  // namespace zizarer
