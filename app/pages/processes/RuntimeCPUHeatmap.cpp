// SPDX-License-Identifier: MIT
#include "pages/processes/RuntimeCPUHeatmap.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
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

// Draws recent CPU history as a grid of cells beside a column of name buttons. A refresh reads the
// model's heat rows, matches the buttons to them and gives the canvas a pointer to the same
// vector, so names and cells share one order and one row height. The canvas works out its
// rectangles afresh from that vector and its current width at every paint. The refresh has to run
// again when the rows change, because button texts and canvas height are set only there.
RuntimeCPUCells::RuntimeCPUCells(RuntimeModel& model, QWidget* parent) : QWidget(parent), m_model(model) {}

// Keeps the pointer, not a copy, so the vector must stay alive until another call replaces it.
// Null gives a height of zero and no cells. Calling with the same pointer is still useful, since
// the contents may have changed and the height and picture follow them.
void RuntimeCPUCells::setRows(const std::vector<RuntimeHeatRow>* rows) {
    m_rows = rows;
    setFixedHeight(static_cast<int>(m_rows ? m_rows->size() : 0) * kPitch);
    update();
}

std::vector<RuntimeCPUCells::Cell> RuntimeCPUCells::cells() const {
    std::vector<Cell> out;
    if (!m_rows) {
        return out;
    }
    const double cw = width() / static_cast<double>(kColumns);
    // Leaves a 1 px gap between columns, but never goes below 1 px wide, so cells stay visible in
    // a narrow window. At 600 px a column is 5 px and its cell 4 px.
    const double cellWidth = std::max(cw - 1, 1.0);
    // A frame without a sample gets faint ink, while a sampled zero still goes through the mint
    // branch, so missing and idle stay distinct.
    QColor absent = AppColors::ink();
    absent.setAlphaF(0.025f);
    for (size_t r = 0; r < m_rows->size(); ++r) {
        const auto& series = (*m_rows)[r].cpu;
        const auto frames = static_cast<double>(series.size());
        for (size_t j = 0; j < series.size(); ++j) {
            // Aligns each series to the right edge. With 30 frames in 120 columns the first lands
            // in column 90 and the last in 119; at 5 px a column, the first starts at x = 450. A
            // series longer than 120 would start at a negative x, so its oldest frames fall
            // outside the widget.
            const double x = (static_cast<double>(j) + kColumns - frames) * cw;
            QColor colour = absent;
            if (series[j]) {
                colour = Tints::mint();
                colour.setAlphaF(static_cast<float>(RuntimeTexts::heatOpacity(*series[j])));
            }
            out.push_back({QRectF(x, static_cast<double>(r) * kPitch, cellWidth, kCellHeight), colour});
        }
    }
    return out;
}

void RuntimeCPUCells::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    for (const Cell& cell : cells()) {
        painter.fillRect(cell.rect, cell.colour);
    }
}

RuntimeCPUHeatmap::RuntimeCPUHeatmap(RuntimeModel& model, QWidget* parent) : QWidget(parent), m_model(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* header = new QHBoxLayout;
    m_title = text(QString(), Tints::secondaryText, caption(), this);
    header->addWidget(m_title);
    header->addStretch(1);
    header->addWidget(text(QStringLiteral("Now →"), Tints::secondaryText, caption(), this));
    column->addLayout(header);

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* grid = new QWidget(scroll);
    auto* row = new QHBoxLayout(grid);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    auto* labels = new QWidget(grid);
    labels->setFixedWidth(150);
    m_labelColumn = new QVBoxLayout(labels);
    m_labelColumn->setContentsMargins(0, 0, 0, 0);
    m_labelColumn->setSpacing(0);
    // Top alignment here and the stretch below the cells keep both columns starting at the same y
    // when the viewport is taller than the rows.
    row->addWidget(labels, 0, Qt::AlignTop);
    m_cells = new RuntimeCPUCells(model, grid);
    auto* cellsColumn = new QVBoxLayout;
    cellsColumn->setContentsMargins(0, 0, 0, 0);
    cellsColumn->addWidget(m_cells);
    cellsColumn->addStretch(1);
    row->addLayout(cellsColumn, 1);
    scroll->setWidget(grid);
    column->addWidget(scroll, 1);

    auto* footer = new QHBoxLayout;
    m_time = text(QString(), Tints::secondaryText, caption2(), this);
    m_legend = text(QString(), Tints::secondaryText, caption2(), this);
    footer->addWidget(m_time);
    footer->addStretch(1);
    footer->addWidget(m_legend);
    column->addLayout(footer);
    refresh();
}

const std::vector<RuntimeHeatRow>& RuntimeCPUHeatmap::rows() const { return m_model.heatRows(); }

void RuntimeCPUHeatmap::refresh() {
    const std::vector<RuntimeHeatRow>& rows = m_model.heatRows();
    // Label buttons: reuse the ones there are, add or drop the rest.
    while (m_labels.size() < rows.size()) {
        auto* button = new QPushButton(m_labelColumn->parentWidget());
        button->setFlat(true);
        button->setFont(caption());
        // The button is exactly one row pitch high and the layout has no spacing, which keeps name
        // i level with cell row i.
        button->setFixedSize(150, RuntimeCPUCells::kPitch);
        button->setStyleSheet(QStringLiteral("text-align: left; border: none; padding: 0;"));
        const size_t index = m_labels.size();
        // Captures the position, not the group, because buttons are reused across refreshes. The
        // click looks the row up in the model's current list, and the bounds check covers a list
        // that has shrunk since the last refresh.
        connect(button, &QPushButton::clicked, this, [this, index] {
            if (index < m_model.heatRows().size()) {
                m_model.setSelectedID(m_model.heatRows()[index].group.representative.id);
                m_model.setPresentation(RuntimePresentation::details);
            }
        });
        m_labelColumn->addWidget(button);
        m_labels.push_back(button);
    }
    // Dropping from the back keeps each remaining button's captured index equal to its position.
    // Deleting the widget also takes it out of its layout and parent.
    while (m_labels.size() > rows.size()) {
        delete m_labels.back();
        m_labels.pop_back();
    }
    const QFontMetrics metrics(caption());
    for (size_t i = 0; i < rows.size(); ++i) {
        const QString name = qs(rows[i].group.name);
        // Elided to 146 px, inside the button's fixed 150; the tooltip and accessible name keep
        // the full name.
        m_labels[i]->setText(metrics.elidedText(name, Qt::ElideRight, 146));
        m_labels[i]->setToolTip(name + QStringLiteral(" · %1 processes").arg(rows[i].group.members.size()));
        m_labels[i]->setAccessibleName(name);
    }
    m_cells->setRows(&rows);
    m_title->setText(title());
    m_time->setText(footerTime());
    m_legend->setText(legend());
}

QString RuntimeCPUHeatmap::title() const {
    return QStringLiteral("Recent CPU · 24 ") +
           (m_model.grouping() == diskcore::RuntimeProcessGrouping::individual ? QStringLiteral("processes")
                                                                               : QStringLiteral("groups")) +
           QStringLiteral(" with the highest sampled peaks");
}

QString RuntimeCPUHeatmap::footerTime() const {
    const auto& frames = m_model.history().frames();
    if (frames.empty()) {
        return QStringLiteral("Waiting for samples");
    }
    // QDateTime counts in milliseconds, hence the factor: 90 seconds becomes 90000. The front
    // frame is the oldest, so this is the time at the left end of the history.
    const QDateTime oldest = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(frames.front().date.unixSeconds() * 1000));
    // The locale's time with seconds, without the zone.
    QString format = QLocale().timeFormat(QLocale::LongFormat);
    // Removes each lower-case "t", the zone field; "HH:mm:ss t" becomes "HH:mm:ss " and the trim
    // below drops the space left over.
    format.remove(QLatin1Char('t'));
    return QLocale().toString(oldest.time(), format.trimmed());
}

QString RuntimeCPUHeatmap::legend() const {
    // Full mint means a different load on each scale, so the legend has to follow the model's
    // choice.
    return m_model.cpuScale() == diskcore::RuntimeCPUScale::oneCore
               ? QStringLiteral("Dark = idle · mint = one core · blank = unavailable")
               : QStringLiteral("Dark = idle · mint = whole system · blank = unavailable");
}

}  // namespace zizarer
