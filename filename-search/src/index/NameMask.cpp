// SPDX-License-Identifier: MIT
#include "filename-search/index/NameMask.h"

namespace quarry {

// Folds a name into 64 bits: class bits for its bytes, word-start bits for its beginning and after
// spaces.
uint64_t nameMask(std::string_view name) noexcept {
    if (name.empty()) {
        return 0;
    }
    const auto* p = reinterpret_cast<const uint8_t*>(name.data());
    const size_t n = name.size();
    uint64_t mask = 0;
    for (size_t i = 0; i < n; ++i) {
        mask |= classBit(p[i]);
        if (i >= 1 && p[i - 1] == ' ') {
            mask |= wordStartBit(p[i]);
        }
    }
    // For ".rc" the word starts at 'r'; a lone "." keeps index 0.
    const size_t first = (n >= 2 && p[0] == '.') ? 1 : 0;
    mask |= wordStartBit(p[first]);
    return mask;
}

}  // namespace quarry
