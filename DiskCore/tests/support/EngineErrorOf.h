// SPDX-License-Identifier: MIT
// The EngineError an engine call throws, for checks of its domain and code.
#pragma once

#include <functional>

#include "diskcore/foundation/Error.h"

namespace diskcore::test {

// Runs `action` and returns the EngineError it throws; an EngineError of
// domain "none" when it returns normally (other exceptions pass through).
inline EngineError errorOfCall(const std::function<void()>& action) {
    try {
        action();
    } catch (const EngineError& error) {
        return error;
    }
    return EngineError("none", 0, "");
}

}  // namespace diskcore::test
