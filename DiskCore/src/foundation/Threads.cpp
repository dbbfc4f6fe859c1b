// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Threads.h"

#include <pthread.h>
#include <sched.h>

#include <cerrno>

#include <algorithm>
#include <string>
#include <system_error>
#include <vector>

namespace diskcore {

std::optional<std::thread> tryStartThread(const char* name, std::function<void()> body) {
    try {
        return std::thread([name = std::string(name), body = std::move(body)] {
            ::pthread_setname_np(::pthread_self(), name.c_str());
            body();
        });
    } catch (const std::system_error&) {
        return std::nullopt;
    }
}

size_t usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) {
        return static_cast<size_t>(CPU_COUNT(&set));
    }
    return std::max(1u, std::thread::hardware_concurrency());
}

void runOnThreads(const char* name, size_t helpers, const std::function<void()>& body) {
    std::vector<std::thread> threads;
    threads.reserve(helpers);
    for (size_t i = 0; i < helpers; ++i) {
        std::optional<std::thread> thread = tryStartThread(name, [&body] { body(); });
        if (!thread) {
            break;
        }
        threads.push_back(std::move(*thread));
    }
    body();
    for (std::thread& thread : threads) {
        thread.join();
    }
}

EngineError noThreadError() {
    return EngineError(std::string(EngineError::kPosixDomain), EAGAIN, kNoThreadMessage);
}

}  // namespace diskcore
