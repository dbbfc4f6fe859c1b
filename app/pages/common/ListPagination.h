// SPDX-License-Identifier: MIT
// The page control under a long list shown one page at a time.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "pages/common/ListPaginationRange.h"

class QLabel;
class QPushButton;

namespace zizarer {

// One row: the range on screen ("1–50 of 12,345 files") in caption type and
// the secondary text colour, a flexible space, and, when the list needs more
// than one page, "Previous" and "Next" (accessible names "Previous page of
// <noun>" and "Next page of <noun>"), each disabled at its end.
//
// The caller owns the page number: it passes it in with setPage() and slices
// its list; a button sets the shown page and emits pageChanged() with the new
// number, which the caller takes as its own. The control keeps no other
// state. Colours are read from AppColors/Tints whenever the theme or the
// palette changes. Interface thread.
class ListPagination : public QWidget {
    Q_OBJECT

public:
    // `noun`: the plural name of the items ("files").
    explicit ListPagination(const QString& noun, QWidget* parent = nullptr);

    int page() const { return static_cast<int>(m_range.page); }
    int64_t total() const { return m_range.total; }
    int pageSize() const { return static_cast<int>(m_range.pageSize); }

    // Shows `page` (zero-based; a page beyond the end shows total as both
    // range numbers). Emits nothing.
    void setPage(int page);
    // Items in the whole list (0 or more).
    void setTotal(int64_t total);
    // Items per page; callers pass 1 or more (a smaller size shows pages of
    // one item).
    void setPageSize(int pageSize);
    void setNoun(const QString& noun);

    // The parts, for tests and for the page that restyles the buttons.
    QLabel* rangeLabel() const { return m_rangeLabel; }
    QPushButton* previousButton() const { return m_previous; }
    QPushButton* nextButton() const { return m_next; }

signals:
    // The page the owner asked for with Previous or Next.
    void pageChanged(int page);

protected:
    bool event(QEvent* event) override;

private:
    void refresh();
    void restyle();
    void go(int64_t page);

    ListPaginationRange m_range;
    QString m_noun;
    QLabel* m_rangeLabel = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
};

}  // namespace zizarer
