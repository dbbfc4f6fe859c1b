// SPDX-License-Identifier: MIT
#include "quovaryui/footer/QVFlow.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quovary {

// Lays out child items like words in a paragraph: left to right, wrapping to a new row when the
// width runs out. rows() does the wrapping on plain sizes; sizeHint(), heightForWidth() and
// setGeometry() feed it the sizes from sizes(), so the measured height and the placed rows come
// from the same rule. Rows hold indices into that size list, which match positions in m_items.
std::vector<QVFlow::Row> QVFlow::rows(const std::vector<QSizeF>& sizes, double width,
                                      double spacing) {
    std::vector<Row> result(1);
    for (size_t i = 0; i < sizes.size(); ++i) {
        const QSizeF& size = sizes[i];
        Row* row = &result.back();
        // With width 100 and spacing 8, items of 40 and 50 share a row (98), and a third of 30
        // would reach 136, so it wraps. An empty row takes its first item whatever its width.
        if (!row->items.empty() && width < row->width + spacing + size.width()) {
            result.emplace_back();
            row = &result.back();
        }
        row->width = row->items.empty() ? size.width() : row->width + spacing + size.width();
        row->height = std::max(row->height, size.height());
        row->items.push_back(static_cast<int>(i));
    }
    // Drops the initial row when there were no items, so height() gives 0.
    std::erase_if(result, [](const Row& row) { return row.items.empty(); });
    return result;
}

double QVFlow::height(const std::vector<Row>& rows, double lineSpacing) {
    if (rows.empty()) {
        return 0;
    }
    double total = lineSpacing * static_cast<double>(rows.size() - 1);
    for (const Row& row : rows) {
        total += row.height;
    }
    return total;
}

QVFlow::QVFlow(double spacing, double lineSpacing, QWidget* parent)
    : QLayout(parent), m_spacing(spacing), m_lineSpacing(lineSpacing) {
    setContentsMargins(0, 0, 0, 0);
}

QVFlow::~QVFlow() {
    // The layout owns its items; takeAt() returns null once the list is empty, which ends the
    // loop.
    while (QLayoutItem* item = takeAt(0)) {
        delete item;
    }
}

void QVFlow::addItem(QLayoutItem* item) {
    m_items.append(item);
}

QLayoutItem* QVFlow::itemAt(int index) const {
    return index >= 0 && index < m_items.size() ? m_items.at(index) : nullptr;
}

QLayoutItem* QVFlow::takeAt(int index) {
    return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
}

std::vector<QSizeF> QVFlow::sizes() const {
    std::vector<QSizeF> result;
    result.reserve(m_items.size());
    for (const QLayoutItem* item : m_items) {
        // Empty items keep a zero-sized entry so that later indices still match m_items.
        result.emplace_back(item->isEmpty() ? QSizeF(0, 0) : QSizeF(item->sizeHint()));
    }
    return result;
}

int QVFlow::heightForWidth(int width) const {
    return static_cast<int>(std::ceil(height(rows(sizes(), width, m_spacing), m_lineSpacing)));
}

QSize QVFlow::sizeHint() const {
    // Infinite width never wraps, so the hint is a single row.
    const auto one = rows(sizes(), std::numeric_limits<double>::infinity(), m_spacing);
    return {static_cast<int>(std::ceil(one.empty() ? 0 : one.front().width)),
            static_cast<int>(std::ceil(height(one, m_lineSpacing)))};
}

QSize QVFlow::minimumSize() const {
    // The flow takes whatever width it is given; its height follows.
    return {0, 0};
}

void QVFlow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const std::vector<QSizeF> all = sizes();
    double y = rect.top();
    for (const Row& row : rows(all, rect.width(), m_spacing)) {
        double x = rect.left();
        for (const int index : row.items) {
            const QSizeF& size = all[static_cast<size_t>(index)];
            // Items are centred in their row: a height of 20 in a row of 30 starts 5 lower.
            m_items[index]->setGeometry(
                QRect(QPoint(static_cast<int>(std::lround(x)),
                             static_cast<int>(std::lround(y + (row.height - size.height()) * 0.5))),
                      size.toSize()));
            x += size.width() + m_spacing;
        }
        y += row.height + m_lineSpacing;
    }
}

}  // namespace quovary
