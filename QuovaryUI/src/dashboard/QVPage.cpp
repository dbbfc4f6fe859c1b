// SPDX-License-Identifier: MIT
#include "quovaryui/dashboard/QVPage.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "quovaryui/dashboard/QVPageHeader.h"

namespace quovary {

// Stacks a header above a scrolling area, so the header stays in place while the padded content
// moves. Widgets created here get their parents from the layouts and the scroll area.
QVPage::QVPage(const QString& title, std::optional<QString> description, QList<QWidget*> actions,
               QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(content) {
    m_header = new QVPageHeader(title, std::move(description), std::move(actions));
    auto* inner = new QWidget;
    inner->setAutoFillBackground(false);
    auto* padded = new QVBoxLayout(inner);
    padded->setContentsMargins(kContentPadding, kContentPadding, kContentPadding, kContentPadding);
    // Content may be null; the page then shows just its header and an empty scroll area.
    if (content != nullptr) {
        padded->addWidget(content, 0, Qt::AlignTop);
    }
    // Takes up the spare height below short content, which keeps it at the top.
    padded->addStretch(1);
    m_scroll = new QScrollArea;
    m_scroll->setWidget(inner);
    // The inner widget follows the viewport's width, so content reflows instead of needing the
    // horizontal bar that is switched off below.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_header);
    column->addWidget(m_scroll, 1);
}

}  // namespace quovary
