// SPDX-License-Identifier: MIT
#include "diskcore/foundation/Threads.h"

#include <pthread.h>

#include <cerrno>

#include <string>
#include <system_error>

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

EngineError noThreadError() {
    return EngineError(std::string(EngineError::kPosixDomain), EAGAIN, kNoThreadMessage);
}

}  // namespace diskcore
