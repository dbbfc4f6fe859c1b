// SPDX-License-Identifier: MIT
// The thread pool of the history store's parallel encoding, decoding and
// checking (private to the history store).
#pragma once

#include <tbb/task_arena.h>

#include <algorithm>

namespace diskcore::history {

// One oneTBB arena of at most eight threads, shared by every parallel step
// of saving and reopening (more threads than that only add wake-ups: the
// steps are fed by one file at a time).
inline tbb::task_arena& parallelArena() {
    static tbb::task_arena shared(std::min(8, tbb::this_task_arena::max_concurrency()));
    return shared;
}

}  // namespace diskcore::history
