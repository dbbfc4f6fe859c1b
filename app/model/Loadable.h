// SPDX-License-Identifier: MIT
// A value that is fetched in the background: what a page shows while it is
// being fetched, when fetching failed, and once it is there.
#pragma once

#include <optional>
#include <string>
#include <utility>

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
    void fail(std::string reason) {
        loading = false;
        error = std::move(reason);
    }
    void reset() { *this = Loadable{}; }

    bool operator==(const Loadable&) const = default;
};

}  // namespace zizarer
