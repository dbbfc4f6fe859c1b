// SPDX-License-Identifier: MIT
// A value that is fetched in the background: what a page shows while it is
// being fetched, when fetching failed, and once it is there. A failure is
// logged as it is recorded, so none the owner is shown goes unlogged.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "model/AppLog.h"

namespace zizarer {

template <class Value>
struct Loadable {
    Value value{};
    bool loading = false;
    std::optional<std::string> error;

    // A fetch starts: the last value stays on show until the next arrives.
    void begin() {
        loading = true;
        error.reset();
    }
    void succeed(Value next) {
        value = std::move(next);
        loading = false;
        error.reset();
    }
    // The fetch failed with `reason`, the sentence the owner is shown; it is
    // logged as a warning of `category`, followed by the reason of `cause`
    // when one is given ("<reason>: <cause's reason>").
    void fail(LogCategory category, std::string reason, const std::exception_ptr& cause = nullptr) {
        logFailure(category, reason, cause);
        loading = false;
        error = std::move(reason);
    }
    void reset() { *this = Loadable{}; }

    bool operator==(const Loadable&) const = default;
};

}  // namespace zizarer
