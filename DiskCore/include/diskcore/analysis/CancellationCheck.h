// SPDX-License-Identifier: MIT
// The throwing cancellation check that long computations over a scan poll.
#pragma once

#include <functional>

#include "diskcore/foundation/CancellationToken.h"

namespace diskcore {

// Called at fixed points of a long computation (once per 256 items); it stops
// the work by throwing, usually CancelledError. An empty check never stops.
// The check runs on the computing thread.
using CancellationCheck = std::function<void()>;

// A check that throws CancelledError once `token` is cancelled. The check
// holds a copy of the token (copies share the flag).
inline CancellationCheck cancellationCheck(const CancellationToken& token) {
    return [token] { token.throwIfCancelled(); };
}

// Calls `check` when it is set.
inline void poll(const CancellationCheck& check) {
    if (check) {
        check();
    }
}

}  // namespace diskcore
