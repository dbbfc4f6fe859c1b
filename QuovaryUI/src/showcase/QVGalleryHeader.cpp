// SPDX-License-Identifier: MIT
#include "showcase/QVGalleryHeader.h"

#include <QVBoxLayout>

#include "quovaryui/text/QVDisplay.h"
#include "quovaryui/text/QVEyebrow.h"
#include "quovaryui/text/QVLede.h"

namespace quovary {

QVGalleryHeader::QVGalleryHeader(std::optional<QString> eyebrow, const QString& title,
                                 std::optional<QString> accent, std::optional<QString> lede,
                                 double size, QVHorizontalAlignment alignment, QWidget* parent)
    : QWidget(parent), m_alignment(alignment) {
    const Qt::Alignment lines =
        alignment == QVHorizontalAlignment::center ? Qt::AlignHCenter : Qt::AlignLeft;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (eyebrow) {
        auto* view = new QVEyebrow(*eyebrow);
        view->setLineAlignment(lines);
        m_eyebrow = view;
        column->addWidget(view);
        column->addSpacing(kEyebrowGap);
    }
    auto* display = new QVDisplay(title, std::move(accent), size);
    display->setLineAlignment(lines);
    column->addWidget(display);
    if (lede) {
        auto* view = new QVLede(*lede);
        view->setLineAlignment(lines);
        m_lede = view;
        column->addSpacing(kLedeGap);
        column->addWidget(view);
    }
    setMaximumWidth(kMaximumWidth);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

Qt::Alignment QVGalleryHeader::frameAlignment() const {
    switch (m_alignment) {
        case QVHorizontalAlignment::leading:
            return Qt::AlignLeft | Qt::AlignTop;
        case QVHorizontalAlignment::center:
            return Qt::AlignHCenter | Qt::AlignTop;
        case QVHorizontalAlignment::trailing:
            return Qt::AlignRight | Qt::AlignTop;
    }
    return Qt::AlignLeft | Qt::AlignTop;
}

}  // namespace quovary
