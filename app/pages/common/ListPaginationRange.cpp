// SPDX-License-Identifier: MIT
#include "pages/common/ListPaginationRange.h"

#include <algorithm>
#include <limits>

namespace zizarer {
namespace {

// Works out which item numbers a page shows and where its neighbours are. The methods start from
// the header's clamped values; products and sums too big for 64 bits stay at this maximum, and the
// final min against the total or the last page brings them back into range.
constexpr int64_t kMaximum = std::numeric_limits<int64_t>::max();

// a × b + c for non-negative operands, saturating at the largest value.
int64_t saturatingMultiplyAdd(int64_t a, int64_t b, int64_t c) {
    int64_t product = 0;
    if (__builtin_mul_overflow(a, b, &product)) {
        return kMaximum;
    }
    int64_t sum = 0;
    return __builtin_add_overflow(product, c, &sum) ? kMaximum : sum;
}

}  // namespace

int64_t ListPaginationRange::firstShown() const {
    return std::min(saturatingMultiplyAdd(effectivePage(), effectivePageSize(), 1),
                    effectiveTotal());
}

int64_t ListPaginationRange::lastShown() const {
    const int64_t nextPage = effectivePage() == kMaximum ? kMaximum : effectivePage() + 1;
    return std::min(saturatingMultiplyAdd(nextPage, effectivePageSize(), 0), effectiveTotal());
}

int64_t ListPaginationRange::lastPage() const {
    // Subtracting 1 keeps a full last page last: 100 items by 50 give 99 / 50 = 1. An empty list
    // at size 1 gives -1, which max lifts to 0.
    return std::max<int64_t>((effectiveTotal() - 1) / effectivePageSize(), 0);
}

int64_t ListPaginationRange::previousPage() const {
    return std::max<int64_t>(effectivePage() - 1, 0);
}

int64_t ListPaginationRange::nextPage() const {
    return std::min(effectivePage() == kMaximum ? kMaximum : effectivePage() + 1, lastPage());
}

QString ListPaginationRange::text(const QString& noun, const QLocale& locale) const {
    // One arg() call fills all four places at once, so a "%1" inside the noun stays as it is.
    return QStringLiteral("%1\u2013%2 of %3 %4")
        .arg(QString::number(firstShown()), QString::number(lastShown()),
             locale.toString(static_cast<qlonglong>(effectiveTotal())), noun);
}

}  // namespace zizarer
