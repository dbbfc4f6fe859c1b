// SPDX-License-Identifier: MIT
// The page control under long lists: its arithmetic and its row.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <limits>
#include <vector>

#include "pages/common/ListPagination.h"
#include "pages/common/ListPaginationRange.h"

namespace zizarer {
namespace {

const QLocale kEnglish(QLocale::English, QLocale::UnitedStates);

TEST(ListPaginationRange, Table) {
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
    struct Case {
        int64_t page, total, pageSize;
        int64_t first, last, lastPage;
        bool buttons, back, forward;
        int64_t previous, next;
        const char* text;
    };
    const Case cases[] = {
        // An empty list: no range, one page, no buttons.
        {0, 0, 50, 0, 0, 0, false, false, false, 0, 0, "0–0 of 0 files"},
        // Exactly one page.
        {0, 50, 50, 1, 50, 0, false, false, false, 0, 0, "1–50 of 50 files"},
        // One item more: two pages.
        {0, 51, 50, 1, 50, 1, true, false, true, 0, 1, "1–50 of 51 files"},
        {1, 51, 50, 51, 51, 1, true, true, false, 0, 1, "51–51 of 51 files"},
        // The list shrank under the page: both numbers read the total, Next
        // is off and Previous goes back one page at a time.
        {5, 51, 50, 51, 51, 1, true, true, false, 4, 1, "51–51 of 51 files"},
        // The total is grouped, the range numbers never are.
        {0, 12345, 100, 1, 100, 123, true, false, true, 0, 1, "1–100 of 12,345 files"},
        {123, 12345, 100, 12301, 12345, 123, true, true, false, 122, 123,
         "12301–12345 of 12,345 files"},
        // Sizes below 1 count as 1; nothing divides by zero.
        {1, 3, 0, 2, 2, 2, true, true, true, 0, 2, "2–2 of 3 files"},
        {0, 0, -5, 0, 0, 0, false, false, false, 0, 0, "0–0 of 0 files"},
        // A negative page reads as the first; a negative total as none.
        {-1, 10, 5, 1, 5, 1, true, false, true, 0, 1, "1–5 of 10 files"},
        {0, -7, 5, 0, 0, 0, false, false, false, 0, 0, "0–0 of 0 files"},
        // 64-bit: products that would overflow saturate at the total.
        {kMax / 2, kMax, 4, kMax, kMax, (kMax - 1) / 4, true, true, false, kMax / 2 - 1,
         (kMax - 1) / 4, nullptr},
        {kMax, kMax, kMax, kMax, kMax, 0, false, true, false, kMax - 1, 0, nullptr},
        {3, 3'000'000'000LL, 1'000'000'000, 3'000'000'000LL, 3'000'000'000LL, 2, true, true, false,
         2, 2, nullptr},
    };
    for (const auto& c : cases) {
        ListPaginationRange range{c.page, c.total, c.pageSize};
        SCOPED_TRACE(testing::Message()
                     << "page " << c.page << " total " << c.total << " size " << c.pageSize);
        EXPECT_EQ(range.firstShown(), c.first);
        EXPECT_EQ(range.lastShown(), c.last);
        EXPECT_EQ(range.lastPage(), c.lastPage);
        EXPECT_EQ(range.hasSeveralPages(), c.buttons);
        EXPECT_EQ(range.canGoBack(), c.back);
        EXPECT_EQ(range.canGoForward(), c.forward);
        EXPECT_EQ(range.previousPage(), c.previous);
        EXPECT_EQ(range.nextPage(), c.next);
        if (c.text) {
            EXPECT_EQ(range.text(QStringLiteral("files"), kEnglish).toStdString(), c.text);
        }
    }
    EXPECT_EQ(ListPaginationRange({0, 12345, 100})
                  .text("Dateien", QLocale(QLocale::German, QLocale::Germany)),
              QStringLiteral("1–100 of 12.345 Dateien"));
}

TEST(ListPagination, ButtonsFollowThePageTheOwnerKeeps) {
    ListPagination pagination(QStringLiteral("files"));
    pagination.setLocale(kEnglish);
    pagination.setPageSize(50);
    std::vector<int> asked;
    QObject::connect(&pagination, &ListPagination::pageChanged,
                     [&](int page) { asked.push_back(page); });

    EXPECT_EQ(pagination.rangeLabel()->text(), QStringLiteral("0–0 of 0 files"));
    EXPECT_EQ(pagination.rangeLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(pagination.previousButton()->isHidden());
    EXPECT_TRUE(pagination.nextButton()->isHidden());

    pagination.setTotal(51);
    EXPECT_FALSE(pagination.previousButton()->isHidden());
    EXPECT_FALSE(pagination.previousButton()->isEnabled());
    EXPECT_TRUE(pagination.nextButton()->isEnabled());
    EXPECT_EQ(pagination.previousButton()->text(), QStringLiteral("Previous"));
    EXPECT_EQ(pagination.nextButton()->text(), QStringLiteral("Next"));
    EXPECT_FALSE(pagination.nextButton()->icon().isNull());
    QAccessibleInterface* next = QAccessible::queryAccessibleInterface(pagination.nextButton());
    ASSERT_TRUE(next);
    EXPECT_EQ(next->text(QAccessible::Name), QStringLiteral("Next page of files"));
    EXPECT_EQ(pagination.previousButton()->accessibleName(),
              QStringLiteral("Previous page of files"));

    pagination.nextButton()->click();
    EXPECT_EQ(asked, std::vector<int>{1});
    EXPECT_EQ(pagination.page(), 1);
    EXPECT_EQ(pagination.rangeLabel()->text(), QStringLiteral("51–51 of 51 files"));
    EXPECT_FALSE(pagination.nextButton()->isEnabled());
    EXPECT_TRUE(pagination.previousButton()->isEnabled());

    // The owner's list shrank and it kept page 4: Previous walks back one
    // page at a time.
    pagination.setTotal(120);
    pagination.setPage(4);
    EXPECT_EQ(pagination.rangeLabel()->text(), QStringLiteral("120–120 of 120 files"));
    EXPECT_FALSE(pagination.nextButton()->isEnabled());
    pagination.previousButton()->click();
    EXPECT_EQ(asked, (std::vector<int>{1, 3}));

    pagination.setNoun(QStringLiteral("snapshots"));
    EXPECT_EQ(pagination.previousButton()->accessibleName(),
              QStringLiteral("Previous page of snapshots"));
    EXPECT_EQ(pagination.rangeLabel()->text(), QStringLiteral("120–120 of 120 snapshots"));
}

}  // namespace
}  // namespace zizarer
