// SPDX-License-Identifier: MIT
// Opening a scanned item with the desktop's default application.
#pragma once

#include <cstdint>

namespace zizarer {

class FeatureHost;

// The pages' Open action: FeatureHost::openItem (viewer content opens in
// its default application, anything else is shown in the file manager, and
// the status line says what happened). Interface thread.
void openItem(FeatureHost& model, int64_t id);

}  // namespace zizarer
