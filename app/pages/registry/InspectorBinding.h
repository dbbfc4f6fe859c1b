// SPDX-License-Identifier: MIT
// The window's inspector flag, owned by the main window and handed to the
// pages that show an inspector.
#pragma once

#include <functional>

namespace zizarer {

struct InspectorBinding {
    std::function<bool()> shown;
    std::function<void(bool)> setShown;
};

}  // namespace zizarer
