// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationRowDelegate.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include "pages/common/AppColors.h"
#include "pages/common/RowText.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

constexpr int kIcon = 40;
constexpr int kPadX = 4;
constexpr int kPadY = 8;
constexpr int kGap = 12;

}  // namespace

namespace {

// Whether `index` lies in a category's row (its header widget spans it).
bool isCategoryRow(const QModelIndex& index) {
    return index.siblingAtColumn(0).data(kApplicationCategoryRole).isValid();
}

}  // namespace

QSize ApplicationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (isCategoryRow(index)) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    return {index.column() == 0 ? kIcon + kGap + 160 : 96, kIcon + 2 * kPadY};
}

void ApplicationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    if (isCategoryRow(index)) {
        return;  // the header widget draws the row
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QColor ink = AppColors::ink();
    const QColor secondary = Tints::secondaryText();
    const bool quiet = index.data(kApplicationQuietRole).toBool();
    if (index.column() == 0) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconBox(area.left(), area.center().y() - kIcon / 2, kIcon, kIcon);
        icon.paint(painter, iconBox);
        const int x = iconBox.right() + 1 + kGap;
        drawTwoLines(painter, QRect(x, area.top(), area.right() - x, area.height()),
                     {index.data(kApplicationNameRole).toString(), sans(13, quovary::QVFontWeight::medium), ink},
                     {index.data(kApplicationPlaceRole).toString(), sans(11), secondary, Qt::ElideMiddle});
    } else {
        const QString value = index.data(Qt::DisplayRole).toString().section(QLatin1Char('\n'), 0, 0);
        const QString detail = index.data(kApplicationDetailRole).toString();
        const QColor colour = quiet ? secondary : ink;
        if (detail.isEmpty()) {
            // Sizes with monospaced digits; "Pending…" and "Unavailable" as captions.
            painter->setFont(!quiet ? monoFont(12) : index.column() == 2 ? sans(11) : sans(13));
            painter->setPen(colour);
            painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter, value);
        } else {
            drawTwoLines(painter, area, {value, sans(13), colour}, {detail, sans(10), colour}, 1, Qt::AlignRight);
        }
    }
    QColor line = Tints::mint();
    line.setAlphaF(0.15f);
    painter->setPen(QPen(line, 1));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

}  // namespace zizarer
