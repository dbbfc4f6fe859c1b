// SPDX-License-Identifier: MIT
// A dashboard page: a fixed header above scrolling content.
#pragma once

#include <QWidget>
#include <optional>

class QScrollArea;

namespace quovary {

class QVPageHeader;

// A dashboard page: the header fixed on top and the content below it in a
// vertical scroll area, padded 32 on every side, filling the column's width
// and pinned to the top. No background of its own. Owns the header's actions
// and the content. GUI thread.
class QVPage : public QWidget {
    Q_OBJECT

public:
    QVPage(const QString& title, std::optional<QString> description, QList<QWidget*> actions,
           QWidget* content, QWidget* parent = nullptr);

    QVPageHeader* header() const { return m_header; }
    QScrollArea* scrollArea() const { return m_scroll; }
    QWidget* content() const { return m_content; }

    static constexpr int kContentPadding = 32;

private:
    QVPageHeader* m_header;
    QScrollArea* m_scroll;
    QWidget* m_content;
};

}  // namespace quovary
