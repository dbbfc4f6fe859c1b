// SPDX-License-Identifier: MIT
// Locale-aware numbers and dates for the model's status texts.
#pragma once

#include <QLocale>
#include <cstdint>
#include <string>

#include "diskcore/foundation/Date.h"

namespace zizarer::LocaleFormat {

// The locale numbers and dates are shown in: the system's, with the POSIX
// "C" locale read as US English. Any thread.
QLocale displayLocale();

// `value` with the locale's grouping separators ("12,345"). The POSIX "C"
// locale reads as US English, so status lines are grouped there too. Any
// thread.
std::string grouped(int64_t value);
// `value` grouped and followed by the noun that agrees with it ("1 file",
// "12,345 files").
std::string counted(int64_t value, const std::string& singular, const std::string& plural);

// The abbreviated date and shortened time ("Mar 5, 2025 at 3:04 PM").
std::string abbreviatedDateTime(diskcore::Date date);

// The abbreviated date alone ("Mar 5, 2025").
std::string abbreviatedDate(diskcore::Date date);
// The numeric date and short time ("3/5/25, 3:04 PM").
std::string numericDateTime(diskcore::Date date);

}  // namespace zizarer::LocaleFormat
