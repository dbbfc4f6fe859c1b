// SPDX-License-Identifier: MIT
#include "pages/common/StorageEmptyView.h"

#include <QLabel>
#include <QVBoxLayout>

#include "pages/common/TextTone.h"

namespace zizarer {

StorageEmptyView::StorageEmptyView(const QString& title, const QString&, const QString& description, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(makeLabel(title, TextTone::ink, font(), this), 0, Qt::AlignCenter);
    m_description = makeLabel(description, TextTone::secondary, font(), this);
    layout->addWidget(m_description, 0, Qt::AlignCenter);
}

void StorageEmptyView::setDescription(const QString& description) { m_description->setText(description); }

}  // namespace zizarer
