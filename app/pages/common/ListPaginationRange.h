// SPDX-License-Identifier: MIT
// The arithmetic of a list shown one page at a time.
#pragma once

#include <QLocale>
#include <QString>
#include <cstdint>

namespace zizarer {

// Which items of a list of `total` are on page `page` (zero-based) of
// `pageSize` items, and where Previous and Next lead. 64-bit arithmetic that
// saturates instead of overflowing. A page size below 1 counts as 1, a
// negative total as 0 and a negative page as page 0, so no input divides by
// zero. A plain value; any thread.
struct ListPaginationRange {
    int64_t page = 0;
    int64_t total = 0;
    int64_t pageSize = 1;

    // The one-based number of the first item shown: page × pageSize + 1,
    // at most total (0 for an empty list).
    int64_t firstShown() const;
    // The number of the last item shown: (page + 1) × pageSize, at most total.
    int64_t lastShown() const;
    // (total − 1) ÷ pageSize, 0 when smaller.
    int64_t lastPage() const;

    // Whether the list needs more than one page (the buttons are shown).
    bool hasSeveralPages() const { return effectivePageSize() < effectiveTotal(); }
    bool canGoBack() const { return page > 0; }
    bool canGoForward() const { return page < lastPage(); }
    // One page back, never below 0; one page on, never beyond lastPage().
    int64_t previousPage() const;
    int64_t nextPage() const;

    // "<first>–<last> of <total> <noun>": the range numbers plain, the total
    // grouped as `locale` groups integers ("1–50 of 12,345 files").
    QString text(const QString& noun, const QLocale& locale = QLocale()) const;

private:
    int64_t effectivePageSize() const { return pageSize < 1 ? 1 : pageSize; }
    int64_t effectiveTotal() const { return total < 0 ? 0 : total; }
    int64_t effectivePage() const { return page < 0 ? 0 : page; }
};

}  // namespace zizarer
