// SPDX-License-Identifier: MIT
#include "pages/common/ItemOpening.h"

#include "model/FeatureHost.h"

namespace zizarer {

void openItem(FeatureHost& model, int64_t id) { model.openItem(id); }

}  // namespace zizarer
