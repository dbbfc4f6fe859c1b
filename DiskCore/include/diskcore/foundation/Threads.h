// SPDX-License-Identifier: MIT
// Starting a thread that the system may refuse.
#pragma once

#include <functional>
#include <optional>
#include <thread>

#include "diskcore/foundation/Error.h"

namespace diskcore {

// Starts `body` on a new thread named `name` (at most 15 characters). Answers
// nullopt when the system gives no thread (EAGAIN under RLIMIT_NPROC or the
// kernel's limit, ENOMEM when no stack can be mapped): the caller then goes
// on with the threads it has, does the work itself, or ends with
// kNoThreadMessage. `body` is gone then: a caller that means to run the work
// itself keeps its own way to it.
std::optional<std::thread> tryStartThread(const char* name, std::function<void()> body);

// The processors this process may run on (its affinity mask), at least one.
size_t usableProcessors();

// Runs `body` on the calling thread and on up to `helpers` more threads named
// `name`, and returns once every run of it has returned. The threads the
// system refuses are done without, so `body` runs at least once, on the
// caller. `body` takes its work from a shared source and must not throw.
void runOnThreads(const char* name, size_t helpers, const std::function<void()>& body);

// The sentence of work that could not go ahead because the system refused a
// thread for it.
inline constexpr const char* kNoThreadMessage =
    "The system refused to start another thread for this work. Close some programs and try again.";

// That failure as an error: POSIX EAGAIN with kNoThreadMessage.
EngineError noThreadError();

}  // namespace diskcore
