// SPDX-License-Identifier: MIT
// Runs a call that may block forever (statvfs on a dead network mount) on a
// helper thread, and stops waiting for it at a deadline.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace diskcore {

class DeadlineCall {
public:
    // Runs `work` on a new thread named "zz.volprobe" and waits up to
    // `seconds` for it. Returns true when it finished in time. When it did
    // not, the thread keeps running on its own, so `work` must own (or share)
    // everything it touches. While an earlier call with the same `key` is
    // still running, returns false at once and starts nothing: one dead
    // mount holds at most one thread. When the system gives no thread, the
    // call is not made (it could hang this thread) and the answer is false.
    // Any thread may call.
    static bool run(const std::string& key, double seconds, std::function<void()> work);

    // The number of calls still running past their deadline.
    static std::size_t abandonedCount();
};

}  // namespace diskcore
