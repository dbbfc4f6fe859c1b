// SPDX-License-Identifier: MIT
// A shared cancellation flag passed into long work.
#pragma once

#include <atomic>
#include <memory>

#include "diskcore/foundation/Error.h"

namespace diskcore {

// Copies share one flag. The flag moves from false to true once and is never
// reset. Any thread may cancel or test it. A default-constructed token has its
// own flag, so work given a fresh token simply never sees a cancellation.
class CancellationToken {
public:
    CancellationToken() : m_flag(std::make_shared<std::atomic<bool>>(false)) {}

    void cancel() const noexcept { m_flag->store(true, std::memory_order_release); }
    bool isCancelled() const noexcept { return m_flag->load(std::memory_order_acquire); }

    // Throws CancelledError when the flag is set.
    void throwIfCancelled() const {
        if (isCancelled()) {
            throw CancelledError();
        }
    }

private:
    std::shared_ptr<std::atomic<bool>> m_flag;
};

}  // namespace diskcore
