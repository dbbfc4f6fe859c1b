// SPDX-License-Identifier: MIT
#include "pages/processes/RuntimeMemoryMap.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QVBoxLayout>
#include <algorithm>

#include "model/processes/RuntimeModel.h"
#include "model/processes/RuntimeTexts.h"
#include "pages/common/AppColors.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/processes/RuntimeParts.h"

namespace zizarer {

using namespace runtimepage;

namespace {

// Draws process groups as a treemap of resident memory and lets the mouse or keyboard open one. A
// refresh copies the model's groups and the remaining bytes; painting, tooltips and hit tests then
// all lay out that copy for the current size, so a tile index means the same group in each. An
// index equal to the group count is the remainder tile, which has no group behind it. The
// surrounding widget adds a caption and a message for when there are no named groups.
QColor memoryTileColour(size_t index) {
    const QColor cycle[] = {Tints::mint(), Tints::electricBlue(), Tints::cyan(), Tints::coral()};
    // Colour repeats every 4 tiles and opacity every 3, so a pair comes back only after 12. Tile 5
    // takes the second colour at 0.28 + 0.12 * 2 = 0.52.
    QColor colour = cycle[index % 4];
    colour.setAlphaF(static_cast<float>(0.28 + 0.12 * static_cast<double>(index % 3)));
    return colour;
}

}  // namespace

RuntimeMemoryCanvas::RuntimeMemoryCanvas(RuntimeModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    // Lets the canvas take focus by Tab or click; without it the arrow and Enter handling would
    // get no keys.
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(QStringLiteral("Memory Map"));
    setMouseTracking(true);
}

void RuntimeMemoryCanvas::refresh() {
    const RuntimeMemoryTiles& tiles = m_model.memoryTiles();
    m_groups = tiles.groups;
    m_otherBytes = tiles.otherBytes;
    // Keeps the focused tile inside a list that may have shrunk: focus 7 with 3 groups left
    // becomes 2. The inner max holds the upper bound at 0 for an empty list, since std::clamp
    // needs its bounds in order.
    m_focusTile = std::clamp(m_focusTile, 0, std::max(0, static_cast<int>(m_groups.size()) - 1));
    update();
}

std::vector<RuntimeRect> RuntimeMemoryCanvas::tiles() const {
    std::vector<double> weights;
    weights.reserve(m_groups.size() + 1);
    for (const auto& group : m_groups) {
        // The dereference relies on the model's tiles holding only groups that have a resident
        // size; a group without one must not get into this list.
        weights.push_back(static_cast<double>(*group.metrics.residentBytes));
    }
    // Goes in last, so its rectangle's index equals the group count. Painting, opening and
    // tooltips tell the remainder tile by that.
    if (m_otherBytes > 0) {
        weights.push_back(m_otherBytes);
    }
    return runtimeTreemap(weights, width(), height());
}

int RuntimeMemoryCanvas::tileAt(const QPointF& point) const {
    const auto rects = tiles();
    for (size_t i = 0; i < rects.size(); ++i) {
        // QRectF counts its edges as inside, so a point on a shared border belongs to the earlier
        // tile.
        if (QRectF(rects[i].x, rects[i].y, rects[i].width, rects[i].height).contains(point)) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void RuntimeMemoryCanvas::open(int index) {
    // Turns away both the -1 of a missed hit test and the remainder tile, so callers can pass any
    // result on unchecked.
    if (index < 0 || index >= static_cast<int>(m_groups.size())) {
        return;
    }
    m_model.setSelectedID(m_groups[static_cast<size_t>(index)].representative.id);
    m_model.setPresentation(RuntimePresentation::details);
}

void RuntimeMemoryCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setClipRect(rect());
    const auto rects = tiles();
    for (size_t i = 0; i < rects.size(); ++i) {
        const QRectF cell(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
        // Shrinks the cell by 2 px each way around its centre, which leaves a gap between
        // neighbours: a 100 by 50 cell gives a 98 by 48 tile, inset 1 px per side. The max stops
        // cells thinner than 2 px from getting a negative size.
        const QRectF tile = QRectF(0, 0, std::max(cell.width() - 2, 0.0), std::max(cell.height() - 2, 0.0))
                                .translated(cell.center() - QPointF(std::max(cell.width() - 2, 0.0) / 2,
                                                                   std::max(cell.height() - 2, 0.0) / 2));
        if (i >= m_groups.size()) {
            QColor ink = AppColors::ink();
            ink.setAlphaF(0.1f);
            painter.fillRect(tile, ink);
            painter.setPen(AppColors::ink());
            painter.setFont(caption());
            painter.drawText(tile.adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                             QStringLiteral("Other processes"));
            continue;
        }
        painter.fillRect(tile, memoryTileColour(i));
        // Only drawn while the canvas has focus. Qt's default focus handlers repaint the widget,
        // so the outline comes and goes without code here.
        if (hasFocus() && static_cast<int>(i) == m_focusTile) {
            painter.setPen(QPen(AppColors::ink(), 1.5));
            painter.drawRect(tile.adjusted(1, 1, -1, -1));
        }
        // Smaller tiles stay blank, since the 8 px margins would leave little room for text. They
        // can still be identified by their tooltip.
        if (cell.width() > 65 && cell.height() > 35) {
            const auto& group = m_groups[i];
            const QRectF textBox = tile.adjusted(8, 8, -8, -8);
            QFont name = sans(11, quovary::QVFontWeight::semibold);
            painter.setFont(name);
            painter.setPen(AppColors::ink());
            const QFontMetricsF metrics(name);
            // Reserves at most two lines for the name. The size goes 4 px below this box, not
            // below the text, so it sits at the same height for one-line and two-line names.
            const QRectF nameBox(textBox.left(), textBox.top(), textBox.width(),
                                 std::min(textBox.height(), metrics.lineSpacing() * 2));
            painter.drawText(nameBox, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, qs(group.name));
            if (cell.height() > 60) {
                painter.setFont(digits());
                painter.drawText(QRectF(textBox.left(), nameBox.bottom() + 4, textBox.width(), 16),
                                 Qt::AlignLeft | Qt::AlignTop, qs(RuntimeTexts::bytes(group.metrics.residentBytes)));
            }
        }
    }
}

void RuntimeMemoryCanvas::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        open(tileAt(event->position()));
    }
}

void RuntimeMemoryCanvas::keyPressEvent(QKeyEvent* event) {
    const int count = static_cast<int>(m_groups.size());
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        // Stops at the last named tile without wrapping, so the remainder tile never gets the
        // focus. With no groups the max keeps the index at 0, which open() then rejects.
        m_focusTile = std::min(m_focusTile + 1, std::max(count - 1, 0));
        update();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        m_focusTile = std::max(m_focusTile - 1, 0);
        update();
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        open(m_focusTile);
        return;
    default:
        QWidget::keyPressEvent(event);
    }
}

bool RuntimeMemoryCanvas::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The hit test needs the widget's own coordinates, while the tooltip below is placed by
        // global ones.
        const int index = tileAt(help->pos());
        if (index >= 0 && index < static_cast<int>(m_groups.size())) {
            const auto& group = m_groups[static_cast<size_t>(index)];
            QToolTip::showText(help->globalPos(), qs(group.name) + QStringLiteral(" · %1 processes · ").arg(group.members.size()) +
                                                      qs(RuntimeTexts::bytes(group.metrics.residentBytes)),
                               this);
        } else {
            QToolTip::hideText();
        }
        // Marks the event as handled even when the tooltip was hidden.
        return true;
    }
    // Everything else has to go on to QWidget, which dispatches paint, mouse and key events to the
    // handlers above.
    return QWidget::event(event);
}

RuntimeMemoryMap::RuntimeMemoryMap(RuntimeModel& model, QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    // This local hides the font function of the same name, which is why the call below is
    // qualified.
    auto* caption = text(QStringLiteral("Area represents resident memory. Shared pages can appear in more than one "
                                        "process; this is not a sum of physical RAM."),
                         Tints::secondaryText, runtimepage::caption(), this);
    caption->setWordWrap(true);
    column->addWidget(caption);
    m_canvas = new RuntimeMemoryCanvas(model, this);
    column->addWidget(m_canvas, 1);
    m_empty = text(QStringLiteral("No resident-memory samples match this search."), Tints::secondaryText, body(), this);
    column->addWidget(m_empty);
    refresh();
}

// The canvas goes first because the message's visibility is read from the groups it has just
// copied.
void RuntimeMemoryMap::refresh() {
    m_canvas->refresh();
    m_empty->setVisible(m_canvas->groups().empty());
}

}  // namespace zizarer
