// SPDX-License-Identifier: MIT
// The file manager's name order: the current locale's collation, numbers by
// value, letter case ignored ("Disk 9" < "disk 10").
#pragma once

#include <string_view>

struct UCollator;

namespace diskcore {

// One collator; not to be shared between threads (make one per thread).
class LocalizedNameOrder {
public:
    LocalizedNameOrder();
    ~LocalizedNameOrder();
    LocalizedNameOrder(const LocalizedNameOrder&) = delete;
    LocalizedNameOrder& operator=(const LocalizedNameOrder&) = delete;

    // <0, 0 or >0. Without a collator (ICU data missing) plain byte order.
    int compare(std::string_view a, std::string_view b) const;

private:
    UCollator* m_collator = nullptr;
};

}  // namespace diskcore
