// SPDX-License-Identifier: MIT
#include "pages/agents/AgentKeyedRows.h"

#include <QVBoxLayout>
#include <QWidget>

namespace zizarer {

// Matches the wanted rows against the widgets already shown, by key. Known keys move from m_rows
// to kept and new keys call their maker, so what remains in m_rows is exactly the rows to remove.
// The column is then rearranged if needed, and the new map and order replace the old.
void AgentKeyedRows::show(const std::vector<Row>& rows) {
    std::map<QString, QWidget*> kept;
    std::vector<QString> order;
    order.reserve(rows.size());
    for (const auto& [key, make] : rows) {
        if (kept.count(key)) {
            continue;  // a repeated key shows once
        }
        auto found = m_rows.find(key);
        QWidget* widget = nullptr;
        if (found != m_rows.end()) {
            widget = found->second;
            m_rows.erase(found);
        } else {
            widget = make();
        }
        kept.emplace(key, widget);
        order.push_back(key);
    }
    for (auto& [key, widget] : m_rows) {
        m_column->removeWidget(widget);
        widget->hide();
        widget->deleteLater();
    }
    // Lay the rows out again only when the order changed.
    const int first = m_anchor ? m_column->indexOf(m_anchor) + 1 : 0;
    bool same = first + order.size() <= static_cast<size_t>(m_column->count());
    // Compares by position: with the anchor at index 2, row 0 must be at 3 and row 1 at 4. The
    // size check above keeps itemAt() within the column.
    for (size_t i = 0; same && i < order.size(); ++i) {
        same = m_column->itemAt(first + static_cast<int>(i))->widget() == kept[order[i]];
    }
    if (!same) {
        for (const QString& key : order) {
            m_column->removeWidget(kept[key]);
        }
        // Computed after the rows are taken out, because without an anchor the position is the
        // count of what remains.
        const int at = m_anchor ? m_column->indexOf(m_anchor) + 1 : m_column->count();
        for (size_t i = 0; i < order.size(); ++i) {
            m_column->insertWidget(at + static_cast<int>(i), kept[order[i]]);
        }
    }
    for (const QString& key : order) {
        kept[key]->show();
    }
    m_rows = std::move(kept);
    m_order = std::move(order);
}

std::vector<QWidget*> AgentKeyedRows::widgets() const {
    std::vector<QWidget*> out;
    out.reserve(m_order.size());
    for (const QString& key : m_order) {
        out.push_back(m_rows.at(key));
    }
    return out;
}

}  // namespace zizarer
