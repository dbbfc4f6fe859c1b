// SPDX-License-Identifier: MIT
#include "pages/map/FileTypeTable.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <QToolTip>

#include "diskcore/scan/DiskFormat.h"
#include "model/FeatureHost.h"
#include "model/LocaleFormat.h"
#include "model/explore/FileTypesModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/map/MapPalette.h"
#include "pages/map/MapTexts.h"

namespace zizarer {

namespace {

}  // namespace

FileTypeTable::FileTypeTable(FeatureHost& model, FileTypesModel& types, QWidget* parent)
    : QWidget(parent), m_model(model), m_types(types) {
    setAttribute(Qt::WA_Hover);
}

void FileTypeTable::refresh() {
    setFixedHeight(static_cast<int>(m_types.rows().size()) * kRow);
    update();
}

QSize FileTypeTable::sizeHint() const { return {400, static_cast<int>(m_types.rows().size()) * kRow}; }

double FileTypeTable::barWidth(int64_t bytes, int64_t maxBytes, double width) {
    const double max = maxBytes < 2 ? 1.0 : static_cast<double>(maxBytes);
    return std::max(2.0, static_cast<double>(bytes) * width / max);
}

int FileTypeTable::rowAt(QPointF point) const {
    const int row = static_cast<int>(point.y()) / kRow;
    return row >= 0 && row < static_cast<int>(m_types.rows().size()) ? row : -1;
}

void FileTypeTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& rows = m_types.rows();
    int64_t maxBytes = 0;
    for (const auto& row : rows) {
        maxBytes = std::max(maxBytes, row.bytes);
    }
    QFont body = font();
    QFont name = body;
    name.setWeight(QFont::Medium);
    QFont caption = body;
    if (body.pointSizeF() > 0) {
        caption.setPointSizeF(body.pointSizeF() * 0.85);
    } else {
        caption.setPixelSize(std::max(1, static_cast<int>(std::lround(body.pixelSize() * 0.85))));
    }
    QFont figures = body;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        const int top = static_cast<int>(i) * kRow + 4;
        const QColor kind = MapPalette::resolve(color(row.kind));
        p.setPen(Qt::NoPen);
        p.setBrush(kind);
        p.drawEllipse(QRectF(0, top + 6, 8, 8));
        const QString bytes = qs(diskcore::DiskFormat::bytes(row.bytes));
        const QString count = qs(LocaleFormat::grouped(row.count) + (row.count == 1 ? " file" : " files"));
        const int bytesWidth = QFontMetrics(figures).horizontalAdvance(bytes);
        const int countWidth = QFontMetrics(caption).horizontalAdvance(count);
        p.setFont(figures);
        p.setPen(AppColors::ink());
        p.drawText(QRect(width() - bytesWidth, top, bytesWidth, 20), Qt::AlignVCenter, bytes);
        p.setFont(caption);
        p.setPen(Tints::secondaryText());
        p.drawText(QRect(width() - bytesWidth - 12 - countWidth, top, countWidth, 20), Qt::AlignVCenter, count);
        p.setFont(name);
        p.setPen(AppColors::ink());
        const QString title = qs(row.name);
        // Measured with the painter's own metrics: those are the ones it draws with.
        const int nameWidth = std::min(p.fontMetrics().horizontalAdvance(title) + 2, width() / 2);
        p.drawText(QRect(18, top, nameWidth, 20), Qt::AlignVCenter,
                   p.fontMetrics().elidedText(title, Qt::ElideRight, nameWidth));
        p.setFont(caption);
        p.setPen(Tints::secondaryText());
        p.drawText(QRect(28 + nameWidth, top, 120, 20), Qt::AlignVCenter, qs(MapTexts::fileKindLabel(row.kind)));
        QColor bar = kind;
        bar.setAlphaF(0.75f);
        p.setPen(Qt::NoPen);
        p.setBrush(bar);
        p.drawRoundedRect(QRectF(0, top + 27, barWidth(row.bytes, maxBytes, width()), 8), 3, 3);
    }
}

void FileTypeTable::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    if (row < 0) {
        return;
    }
    if (const auto& id = m_types.rows()[static_cast<size_t>(row)].largestID) {
        m_model.setSelected(*id);
    }
}

bool FileTypeTable::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int row = rowAt(help->pos());
        if (row >= 0) {
            const auto& stat = m_types.rows()[static_cast<size_t>(row)];
            const auto& scan = m_model.scan();
            const std::string path = stat.largestID && scan ? scan->path(*stat.largestID) : std::string("none");
            QToolTip::showText(help->globalPos(), qs("Largest " + stat.name + " file: " + path + ". Select to inspect."),
                               this);
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

}  // namespace zizarer
