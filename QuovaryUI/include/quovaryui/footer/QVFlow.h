// SPDX-License-Identifier: MIT
// A wrapping row layout: items at their ideal size, left to right, a new row
// when the next one does not fit.
#pragma once

#include <QLayout>
#include <QList>
#include <QSizeF>
#include <vector>

namespace quovary {

// Rows flush with the leading edge; every item keeps its size hint and is
// centred vertically in its row; an item wider than the layout overflows it
// (a row's first item is never moved). Height for width: the rows' heights
// plus `lineSpacing` between rows; 0 without items. GUI thread; owns its
// items.
class QVFlow : public QLayout {
public:
    struct Row {
        std::vector<int> items;  // indices, in placement order
        double width = 0;        // gaps included
        double height = 0;       // tallest item
    };

    // The rows for `width` (infinity: one row). An item that ends exactly at
    // `width` stays on its row. Pure; any thread.
    static std::vector<Row> rows(const std::vector<QSizeF>& sizes, double width, double spacing);
    // Sum of row heights plus `lineSpacing` between them; 0 without rows.
    static double height(const std::vector<Row>& rows, double lineSpacing);

    explicit QVFlow(double spacing, double lineSpacing, QWidget* parent = nullptr);
    ~QVFlow() override;

    double flowSpacing() const { return m_spacing; }
    double lineSpacing() const { return m_lineSpacing; }

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    // One row: the sum of the widths with gaps, the tallest height.
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    void setGeometry(const QRect& rect) override;

private:
    std::vector<QSizeF> sizes() const;

    QList<QLayoutItem*> m_items;
    double m_spacing;
    double m_lineSpacing;
};

}  // namespace quovary
