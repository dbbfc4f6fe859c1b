// SPDX-License-Identifier: MIT
// What a part of a page was last built from, so that a rebuild leaves the
// parts whose inputs did not change as they are.
#pragma once

#include <optional>
#include <utility>

namespace zizarer {

// Holds a copy of the inputs one part of a page was built from. `changed`
// answers true (and keeps the new inputs) the first time and whenever the
// inputs differ from the kept ones; `forget` makes the next call answer
// true. Inputs are compared with ==, so pass values, or generations and
// owning pointers that a change replaces, never raw pointers that a new
// value may reuse. Interface thread, like the page that holds it.
template <typename Inputs>
class BuiltFrom {
public:
    bool changed(const Inputs& inputs) {
        if (m_inputs && *m_inputs == inputs) {
            return false;
        }
        m_inputs = inputs;
        return true;
    }
    void forget() { m_inputs.reset(); }

private:
    std::optional<Inputs> m_inputs;
};

}  // namespace zizarer
