// SPDX-License-Identifier: MIT
#include "pages/common/DoodleArt.h"

#include <QPainter>

#include "pages/common/ResourceImage.h"

namespace zizarer {

// Paints one cell of a shared picture sheet, stretched over the widget. The sheet is loaded once
// behind a static pointer, and each widget holds its own QImage handle, whose pixels Qt shares
// between copies.
DoodleArt::DoodleArt(DoodleTopic topic, QWidget* parent) : DoodleArt(topic, image(), parent) {}

DoodleArt::DoodleArt(DoodleTopic topic, std::optional<QImage> sheet, QWidget* parent)
    : DecorativeWidget(parent), m_topic(topic), m_sheet(std::move(sheet)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void DoodleArt::setTopic(DoodleTopic topic) {
    m_topic = topic;
    update();
}

const std::optional<QImage>& DoodleArt::image() {
    // Never destroyed: kept for the whole process.
    static const auto* sheet =
        new std::optional<QImage>(ResourceImage::load(QString::fromLatin1(kResource)));
    return *sheet;
}

// On a 300 × 300 sheet, raw value 5 is row 1, column 2, giving the rectangle at (200, 100), 100 ×
// 100. Dividing as qreal keeps fractions when the size is not a multiple of three.
QRectF DoodleArt::cell(const QSize& sheetSize, DoodleTopic topic) {
    const qreal width = sheetSize.width() / qreal(DoodleTopic::kColumns);
    const qreal height = sheetSize.height() / qreal(DoodleTopic::kColumns);
    return QRectF(topic.column() * width, topic.row() * height, width, height);
}

void DoodleArt::paintEvent(QPaintEvent*) {
    if (!m_sheet || m_sheet->isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), *m_sheet, cell(m_sheet->size(), m_topic));
}

}  // namespace zizarer
