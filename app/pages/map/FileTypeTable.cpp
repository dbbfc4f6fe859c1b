// SPDX-License-Identifier: MIT
#include "pages/map/FileTypeTable.h"

#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>
#include <QToolTip>

#include "diskcore/scan/DiskFormat.h"
#include "model/ExplorerModel.h"
#include "model/LocaleFormat.h"
#include "model/explore/FileTypesModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/ExplorerInput.h"
#include "pages/common/StorageItemMenu.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/map/MapPalette.h"
#include "pages/map/MapTexts.h"

namespace zizarer {

// Paints one fixed-height row per file type and maps points and node ids to row numbers, so mouse,
// tooltip, menu and keyboard handling all rest on rowAt, rowOf and largestNode. The rows are read
// from the types model at each use, while the widget's height is set only in refresh(), which
// therefore has to run after the rows change. The selection lives in the explorer model: a click
// writes it, and painting looks up the row whose largest file it is.
FileTypeTable::FileTypeTable(ExplorerModel& model, FileTypesModel& types, QWidget* parent)
    : QWidget(parent), m_model(model), m_types(types) {
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Storage by file type"));
    ExplorerInput::ItemSurface surface;
    // Gives the global point that belongs to a node: 18 to the right, past the colour dot, and 20
    // below the row's top. Row 2 gives y = 2 * 46 + 20 = 112 inside the widget. A node that is no
    // row's largest file has no anchor.
    surface.anchor = [this](int64_t id) -> std::optional<QPoint> {
        const int row = rowOf(id);
        return row < 0 ? std::nullopt : std::optional(mapToGlobal(QPoint(18, row * kRow + 20)));
    };
    // The returned reference is to m_largestFiles, which is rebuilt on each call, so the list from
    // one call is overwritten by the next.
    surface.order = [this]() -> const std::vector<diskcore::DiskNode>& { return largestFiles(); };
    ExplorerInput::installItemKeys(m_model, this, std::move(surface));
    // The outline follows the selection.
    connect(&m_model, &ExplorerModel::selectedChanged, this, [this] {
        // The outline is drawn only while the table has the focus, so without it a selection
        // change alters nothing here.
        if (hasFocus()) {
            update();
        }
    });
}

void FileTypeTable::refresh() {
    setFixedHeight(static_cast<int>(m_types.rows().size()) * kRow);
    update();
}

QSize FileTypeTable::sizeHint() const { return {400, static_cast<int>(m_types.rows().size()) * kRow}; }

// A maximum below 2 divides by 1, so a table of empty types does not divide by zero. In a strip of
// 400, 50 of 200 bytes gives 100, while 1 of 1000 bytes would give 0.4 and is raised to 2.
double FileTypeTable::barWidth(int64_t bytes, int64_t maxBytes, double width) {
    const double max = maxBytes < 2 ? 1.0 : static_cast<double>(maxBytes);
    return std::max(2.0, static_cast<double>(bytes) * width / max);
}

int FileTypeTable::rowAt(QPointF point) const {
    // This test has to come before the cast, which truncates toward zero: y = -0.5 would otherwise
    // count as row 0. Only y decides the row; y = 100 gives 100 / 46 = 2.
    if (point.y() < 0) {
        return -1;
    }
    const int row = static_cast<int>(point.y()) / kRow;
    return row < static_cast<int>(m_types.rows().size()) ? row : -1;
}

// A linear search in which the first match wins. A row without a largest file has an empty
// optional, which never equals an id.
int FileTypeTable::rowOf(int64_t id) const {
    const auto& rows = m_types.rows();
    for (size_t row = 0; row < rows.size(); ++row) {
        if (rows[row].largestID == id) {
            return static_cast<int>(row);
        }
    }
    return -1;
}

// Node ids serve as indices into the scan's node vector, hence the range check on both ends before
// the lookup. The result points into that vector, so use it at once or copy it, and do not keep it
// across a change of scan.
const diskcore::DiskNode* FileTypeTable::largestNode(int row) const {
    const auto& rows = m_types.rows();
    const auto& scan = m_model.scan();
    if (row < 0 || row >= static_cast<int>(rows.size()) || !scan) {
        return nullptr;
    }
    const auto& id = rows[static_cast<size_t>(row)].largestID;
    if (!id || *id < 0 || static_cast<size_t>(*id) >= scan->nodes.size()) {
        return nullptr;
    }
    return &scan->nodes[static_cast<size_t>(*id)];
}

// Rows without a usable node are skipped, so a position in this list can be smaller than the row
// number it came from. The nodes are copied, which keeps the list independent of the scan's
// storage.
const std::vector<diskcore::DiskNode>& FileTypeTable::largestFiles() {
    m_largestFiles.clear();
    for (int row = 0; row < static_cast<int>(m_types.rows().size()); ++row) {
        if (const diskcore::DiskNode* node = largestNode(row)) {
            m_largestFiles.push_back(*node);
        }
    }
    return m_largestFiles;
}

QMenu* FileTypeTable::menuForRow(int row, QWidget* parent) const {
    const diskcore::DiskNode* node = largestNode(row);
    return node ? makeStorageItemMenu(m_model, *node, parent) : nullptr;
}

void FileTypeTable::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const auto& rows = m_types.rows();
    int64_t maxBytes = 0;
    // The maximum has to be known before the first bar is drawn, since each bar is scaled against
    // it; the row order is not relied on.
    for (const auto& row : rows) {
        maxBytes = std::max(maxBytes, row.bytes);
    }
    QFont body = font();
    QFont name = body;
    name.setWeight(QFont::Medium);
    QFont caption = body;
    // A font set in pixels reports a point size of -1, so the caption is scaled from whichever
    // unit the font uses. A 13 pixel font gives 11.05, rounded to 11.
    if (body.pointSizeF() > 0) {
        caption.setPointSizeF(body.pointSizeF() * 0.85);
    } else {
        caption.setPixelSize(std::max(1, static_cast<int>(std::lround(body.pixelSize() * 0.85))));
    }
    QFont figures = body;
    for (size_t i = 0; i < rows.size(); ++i) {
        const auto& row = rows[i];
        // Each row starts 4 below its slot. The text line takes 20 and the bar runs from 27 to 35
        // below that, so it ends at 39 of the 46 and leaves a gap of 7 before the next slot.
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
        // The right side is laid out from the edge inwards: the size sits flush right and the
        // count ends 12 before it, so both widths must be measured first.
        p.drawText(QRect(width() - bytesWidth - 12 - countWidth, top, countWidth, 20), Qt::AlignVCenter, count);
        p.setFont(name);
        p.setPen(AppColors::ink());
        const QString title = qs(row.name);
        // Measured with the painter's own metrics: those are the ones it draws with.
        const int nameWidth = std::min(p.fontMetrics().horizontalAdvance(title) + 2, width() / 2);
        // The name may take at most half the widget and is elided beyond that. The kind label
        // starts 10 after the name's box, at 28 + nameWidth, so it moves with the name's length.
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
    // The keyboard's row: the one whose largest file is selected.
    const int current = hasFocus() && m_model.selected() ? rowOf(*m_model.selected()) : -1;
    if (current >= 0) {
        p.setBrush(Qt::NoBrush);
        // The rectangle is inset by 0.75, half the pen's width, so the stroke stays inside the row
        // instead of being cut at the widget's edge.
        p.setPen(QPen(Tints::electricBlue(), 1.5));
        p.drawRoundedRect(QRectF(0.75, current * kRow + 0.75, width() - 1.5, kRow - 1.5), 6, 6);
    }
}

void FileTypeTable::mouseReleaseEvent(QMouseEvent* event) {
    const int row = rowAt(event->position());
    if (row < 0) {
        return;
    }
    // rowAt has already bounded the row, so the index is valid here. A type without a largest file
    // leaves the selection as it is.
    if (const auto& id = m_types.rows()[static_cast<size_t>(row)].largestID) {
        m_model.setSelected(*id);
    }
}

void FileTypeTable::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard, the menu is the selection's (ExplorerInput).
    QMenu* menu = event->reason() == QContextMenuEvent::Mouse ? menuForRow(rowAt(event->pos()), this) : nullptr;
    // menuForRow gives null for row -1, so a right click below the last row opens nothing.
    if (menu) {
        ExplorerInput::popUp(menu, event->globalPos());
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
        // Returned for both outcomes, so tooltip events never reach the base class and text shown
        // for a row is hidden once the pointer is over none.
        return true;
    }
    return QWidget::event(event);
}

}  // namespace zizarer
