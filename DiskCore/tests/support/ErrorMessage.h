// SPDX-License-Identifier: MIT
// The sentence an engine call fails with, for table tests of refusals.
#pragma once

#include <functional>
#include <string>

#include "diskcore/foundation/Error.h"

namespace diskcore::test {

// Runs `action`; returns the message of the EngineError it throws, or ""
// when it returns normally (other exceptions pass through).
inline std::string errorMessage(const std::function<void()>& action) {
    try {
        action();
    } catch (const EngineError& error) {
        return error.message();
    }
    return "";
}

}  // namespace diskcore::test
