// SPDX-License-Identifier: MIT
// A column of rows that keeps each row's widget while its key stays.
#pragma once

#include <QString>
#include <functional>
#include <map>
#include <utility>
#include <vector>

class QVBoxLayout;
class QWidget;

namespace zizarer {

// The rows of one list of the AI Agents page. show() is given the rows in
// display order, each as a key and a maker: a row whose key was shown before
// keeps its widget (and the state the owner gave it), a new key is made, a
// key no longer given goes (hidden now, deleted later, so a button may still
// be handling its click). The key carries everything the row displays, so a
// changed record gets a new row. Interface thread.
class AgentKeyedRows {
public:
    using Row = std::pair<QString, std::function<QWidget*()>>;

    // Rows go into `column`, right after `anchor` (a widget of `column`),
    // or, without an anchor, into `column` alone.
    explicit AgentKeyedRows(QVBoxLayout* column, QWidget* anchor = nullptr) : m_column(column), m_anchor(anchor) {}

    void show(const std::vector<Row>& rows);

    // The widgets shown, in display order.
    std::vector<QWidget*> widgets() const;
    size_t size() const { return m_order.size(); }

private:
    QVBoxLayout* m_column;
    QWidget* m_anchor;
    std::map<QString, QWidget*> m_rows;
    std::vector<QString> m_order;
};

}  // namespace zizarer
