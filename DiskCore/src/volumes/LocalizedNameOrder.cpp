// SPDX-License-Identifier: MIT
#include "volumes/LocalizedNameOrder.h"

#include <unicode/ucol.h>
#include <unicode/uloc.h>

#include <string>

namespace diskcore {

LocalizedNameOrder::LocalizedNameOrder() {
    UErrorCode status = U_ZERO_ERROR;
    // The C and POSIX locales map to en_US_POSIX, whose collation is byte
    // order (capitals first); the file manager's order ignores case, so those
    // use the root collation.
    std::string_view locale = uloc_getDefault();
    if (locale.rfind("en_US_POSIX", 0) == 0) {
        locale = "";
    }
    UCollator* collator = ucol_open(std::string(locale).c_str(), &status);
    if (U_FAILURE(status) || !collator) {
        return;
    }
    ucol_setStrength(collator, UCOL_SECONDARY);  // case ignored, accents not
    ucol_setAttribute(collator, UCOL_NUMERIC_COLLATION, UCOL_ON, &status);
    if (U_FAILURE(status)) {
        ucol_close(collator);
        return;
    }
    m_collator = collator;
}

LocalizedNameOrder::~LocalizedNameOrder() {
    if (m_collator) {
        ucol_close(m_collator);
    }
}

int LocalizedNameOrder::compare(std::string_view a, std::string_view b) const {
    if (m_collator) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            ucol_strcollUTF8(m_collator, a.data(), static_cast<int32_t>(a.size()), b.data(),
                             static_cast<int32_t>(b.size()), &status);
        if (U_SUCCESS(status)) {
            return result;
        }
    }
    return a.compare(b);
}

}  // namespace diskcore
