// SPDX-License-Identifier: MIT
// The body of a page that scrolls vertically: `host` gets a frameless,
// resizable scroll area filling it, and the returned widget is the page
// inside it (owned by the scroll area). Interface thread.
#pragma once

#include <QFrame>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zizarer {

inline QWidget* makeScrollingPage(QWidget* host) {
    auto* outer = new QVBoxLayout(host);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* scroll = new QScrollArea(host);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto* page = new QWidget(scroll);
    scroll->setWidget(page);
    return page;
}

// The same page with a leading-aligned column, 16 apart, 20 inset.
inline QVBoxLayout* makeScrollingColumn(QWidget* host) {
    auto* column = new QVBoxLayout(makeScrollingPage(host));
    column->setContentsMargins(20, 20, 20, 20);
    column->setSpacing(16);
    column->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return column;
}

}  // namespace zizarer
