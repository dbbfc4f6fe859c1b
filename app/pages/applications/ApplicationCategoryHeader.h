// SPDX-License-Identifier: MIT
// The header of one category in the grouped Applications list.
#pragma once

#include <QAbstractButton>

namespace zizarer {

// A button across the list's width: a chevron (down when expanded, right
// when collapsed), the category in semibold and its number of apps. A click
// asks to toggle; the page decides. Read by screen readers as the category
// and its count, with "Expanded" or "Collapsed" as value. Interface thread.
class ApplicationCategoryHeader : public QAbstractButton {
    Q_OBJECT

public:
    // `searching` shows every group expanded and disables the header.
    ApplicationCategoryHeader(QString category, int count, bool expanded, bool searching, QWidget* parent = nullptr);

    const QString& category() const { return m_category; }
    bool isExpanded() const { return m_expanded; }
    // "Matching apps are expanded during search." while searching, else
    // "Click to collapse this category. …" or "Click to expand …".
    QString help() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_category;
    int m_count = 0;
    bool m_expanded = true;
    bool m_searching = false;
};

}  // namespace zizarer
