// SPDX-License-Identifier: MIT
#include "pages/processes/ProcessListView.h"

#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

#include "model/processes/RuntimeModel.h"
#include "pages/common/AppColors.h"
#include "pages/common/MenuMnemonics.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"
#include "pages/processes/ProcessListModel.h"
#include "pages/processes/RuntimeParts.h"

namespace zizarer {

using namespace runtimepage;

namespace {

// Paints each cell of a row: the shared background (mint when the row's
// process is selected), then the icon and two lines, the trend line or a
// right-aligned figure.
class RowDelegate final : public QStyledItemDelegate {
public:
    RowDelegate(RuntimeModel& model, ProcessListModel& rows, QObject* parent)
        : QStyledItemDelegate(parent), m_model(model), m_rows(rows) {}

    // A member row asks for 40 pixels and a top-level row for 46, which is why the tree is told
    // that its row heights are not uniform. The widths here are only hints: the view's header
    // stretches the name column and fixes the others.
    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const override {
        return {index.column() == ProcessListModel::name ? 200 : 60, m_rows.isMember(index) ? 40 : 46};
    }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        const diskcore::RuntimeProcess* process = m_rows.process(index);
        if (!process) {
            return;
        }
        // For a top-level row process() gives the group's representative, so the row is tinted
        // when that one process is the selected one, not when some other member is. The state is
        // read from the model on each paint, hence the repaint in ProcessListView::refresh().
        const bool selected = m_model.selectedID() && *m_model.selectedID() == process->id;
        QColor background = selected ? Tints::mint() : AppColors::ink();
        background.setAlphaF(selected ? 0.14f : 0.025f);
        // One pixel is left bare above and below each cell, so neighbouring rows show a two-pixel
        // gap between their backgrounds.
        const QRect cell = option.rect.adjusted(0, 1, 0, -1);
        painter->fillRect(cell, background);
        if (option.state & QStyle::State_HasFocus) {
            painter->setPen(QPen(Tints::mint(), 1));
            // A one-pixel pen draws the right and bottom edges just outside the rectangle it is
            // given; taking one off each keeps the frame inside the cell.
            painter->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        const QRect inner = cell.adjusted(10, 0, -10, 0);
        switch (index.column()) {
        case ProcessListModel::name: paintName(*painter, inner, index, *process); break;
        case ProcessListModel::history: {
            // The column is 108 wide, and 10 pixels of padding on each side leave exactly the 88
            // of this box. The half pixel moves its edges from pixel boundaries onto pixel
            // centres.
            const QRectF box(inner.center().x() - 44 + 0.5, inner.center().y() - 12 + 0.5, 88, 24);
            // A top-level row plots the series kept under its group's id and a member row that of
            // its own process, both in the CPU scale now chosen, so a scale change needs only a
            // repaint.
            const auto values = m_model.history().values(m_rows.historyKey(index),
                                                         diskcore::RuntimeProcessHistory::Metric::cpu,
                                                         m_model.cpuScale());
            paintTrendLine(*painter, box, values, 100);
            break;
        }
        // PID, CPU and memory share this branch: the row model supplies the finished text, and
        // nothing is formatted here.
        default:
            painter->setFont(digits());
            painter->setPen(AppColors::ink());
            painter->drawText(inner, Qt::AlignRight | Qt::AlignVCenter, index.data().toString());
        }
    }

private:
    void paintName(QPainter& painter, const QRect& box, const QModelIndex& index,
                   const diskcore::RuntimeProcess& process) const {
        const bool member = m_rows.isMember(index);
        const auto* group = m_rows.group(index);
        const int side = member ? 20 : 24;
        const QRect icon(box.left(), box.center().y() - side / 2, side, side);
        runtimepage::processIcon(m_model, process).paint(&painter, icon);
        const QRect lines = box.adjusted(side + 10, 0, 0, 0);
        const QFont nameFont = member ? body() : sans(13, quovary::QVFontWeight::medium);
        QString second;
        // The path describes one process, so it is shown for a member and for a group of one. A
        // group of three reads "3 processes · CPU and RSS combined" instead, because its figures
        // belong to no single executable.
        if (member || group->members.size() < 2) {
            second = process.executablePath ? qs(*process.executablePath) : QStringLiteral("Executable path unavailable");
        } else {
            second = QString::number(group->members.size()) + QStringLiteral(" processes · CPU and RSS combined");
        }
        const QFontMetrics nameMetrics(nameFont);
        const QFontMetrics secondMetrics(caption2());
        // The two lines are centred as one block with 3 pixels between them: with font heights of
        // 16 and 13 the block is 32 high and starts 16 above the middle of the cell.
        const int height = nameMetrics.height() + 3 + secondMetrics.height();
        const int top = lines.center().y() - height / 2;
        painter.setFont(nameFont);
        painter.setPen(AppColors::ink());
        painter.drawText(QRect(lines.left(), top, lines.width(), nameMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                         nameMetrics.elidedText(index.data().toString(), Qt::ElideRight, lines.width()));
        painter.setFont(caption2());
        painter.setPen(Tints::secondaryText());
        // A path is shortened in the middle, so both its root and its file name stay readable,
        // whereas the name above loses its end.
        painter.drawText(QRect(lines.left(), top + nameMetrics.height() + 3, lines.width(), secondMetrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, secondMetrics.elidedText(second, Qt::ElideMiddle, lines.width()));
    }

    RuntimeModel& m_model;
    ProcessListModel& m_rows;
};

}  // namespace

void appendProcessActions(QMenu& menu, const diskcore::RuntimeProcess& process, const ProcessActions& actions) {
    if (process.executablePath) {
        // The actions capture copies of the path and the callbacks, never the references passed
        // in: the menu can stay open across refreshes, after `process` has been replaced.
        menu.addAction(QStringLiteral("Reveal Executable"),
                       [path = *process.executablePath, reveal = actions.reveal] { reveal(path); });
    }
    menu.addSeparator();
    // Asked once, while the menu is built, and applied to both items; an open menu does not follow
    // later changes.
    const bool mayEnd = process.mayTerminate();
    menu.addAction(QStringLiteral("End Process…"), [process, end = actions.end] { end(process, false); })
        ->setEnabled(mayEnd);
    menu.addAction(QStringLiteral("Force Quit Process…"), [process, end = actions.end] { end(process, true); })
        ->setEnabled(mayEnd);
}

ProcessListView::ProcessListView(RuntimeModel& model, std::set<std::string>& expanded, ProcessActions actions,
                                 QWidget* parent)
    : QWidget(parent), m_model(model), m_expanded(expanded), m_actions(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    m_rows = new ProcessListModel(model, this);
    m_tree = new QTreeView(this);
    m_tree->setModel(m_rows);
    // setItemDelegate() takes no ownership, so the tree is made the delegate's parent to have it
    // freed.
    m_tree->setItemDelegate(new RowDelegate(model, *m_rows, m_tree));
    m_tree->setUniformRowHeights(false);
    m_tree->setIndentation(30);
    m_tree->setAllColumnsShowFocus(true);
    // Qt's own selection stays off because the highlighted row comes from the model's selectedID,
    // which the delegate paints.
    m_tree->setSelectionMode(QAbstractItemView::NoSelection);
    m_tree->setFrameShape(QFrame::NoFrame);
    m_tree->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tree->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tree->setAccessibleName(QStringLiteral("Processes"));
    m_tree->setAutoFillBackground(false);
    m_tree->viewport()->setAutoFillBackground(false);
    QHeaderView* header = m_tree->header();
    header->setStretchLastSection(false);
    header->setFont(caption());
    header->setSectionResizeMode(ProcessListModel::name, QHeaderView::Stretch);
    // Each width is the content plus 20, the delegate's padding of 10 on both sides. With the last
    // section not stretching, the name column takes up all the slack.
    for (const auto& [section, width] : {std::pair{ProcessListModel::history, 88 + 20}, std::pair{ProcessListModel::pid, 60 + 20},
                                         std::pair{ProcessListModel::cpu, 78 + 20}, std::pair{ProcessListModel::memory, 100 + 20}}) {
        header->setSectionResizeMode(section, QHeaderView::Fixed);
        header->resizeSection(section, width);
    }
    header->setDefaultAlignment(Qt::AlignRight | Qt::AlignVCenter);
    column->addWidget(m_tree, 1);
    m_empty = text(QStringLiteral("No matching processes"), Tints::secondaryText, body(), this);
    m_empty->setContentsMargins(30, 30, 30, 30);
    column->addWidget(m_empty);
    m_empty->hide();

    // A mouse click and keyboard activation both open the row. Where one click raises both
    // signals, the second call writes the same values again.
    connect(m_tree, &QTreeView::clicked, this, &ProcessListView::open);
    connect(m_tree, &QTreeView::activated, this, &ProcessListView::open);
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        // Expansions made by applyExpansion() raise this signal too; the flag keeps them from
        // being recorded as the user's choice while the set is being walked.
        if (!m_applying) {
            if (const auto* group = m_rows->group(index)) {
                m_expanded.insert(group->id);
            }
        }
    });
    connect(m_tree, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        if (!m_applying) {
            if (const auto* group = m_rows->group(index)) {
                m_expanded.erase(group->id);
            }
        }
    });
    connect(m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex index = m_tree->indexAt(at);
        if (QMenu* menu = index.isValid() ? menuFor(index) : nullptr) {
            // popup() returns at once, so nobody is left to free the menu here; it deletes itself
            // on closing.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            menu->popup(m_tree->viewport()->mapToGlobal(at));
        }
    });
    connect(m_rows, &QAbstractItemModel::modelReset, this, &ProcessListView::applyExpansion);
    // A layout change can bring groups that the tree has not seen or had lost, so the remembered
    // ones are opened again. Plain data changes do not come here.
    connect(m_rows, &QAbstractItemModel::layoutChanged, this, &ProcessListView::applyExpansion);
    // Comes after the connections, so that a layout change from this first fill already restores
    // the expanded groups.
    refresh();
}

// The rows are taken first because the empty notice depends on their count. The explicit repaint
// covers what the delegate reads straight from the runtime model, such as selection, trend values
// and CPU scale, for which the row model need not report a change.
void ProcessListView::refresh() {
    m_rows->refresh();
    m_empty->setVisible(m_rows->rowCount() == 0);
    m_tree->viewport()->update();
}

// Carries the page's set into the tree and only ever opens rows. An id with no row at present, for
// instance one filtered out by a search, is skipped but stays in the set, so its group opens again
// when it returns.
void ProcessListView::applyExpansion() {
    m_applying = true;
    for (const std::string& id : m_expanded) {
        const QModelIndex row = m_rows->indexOfGroup(id);
        if (row.isValid()) {
            m_tree->expand(row);
        }
    }
    m_applying = false;
}

// A top-level row opens its representative. The selection is written before the presentation, so
// the details are never asked for with the previous process still selected.
void ProcessListView::open(const QModelIndex& index) {
    const diskcore::RuntimeProcess* process = m_rows->process(index);
    if (!process) {
        return;
    }
    m_model.setSelectedID(process->id);
    m_model.setPresentation(RuntimePresentation::details);
}

QMenu* ProcessListView::menuFor(const QModelIndex& index) {
    const diskcore::RuntimeProcess* process = m_rows->process(index);
    const auto* group = m_rows->group(index);
    if (!process || !group) {
        return nullptr;
    }
    // Parenting the menu to the view frees it with the view at the latest, even if the caller
    // never deletes it.
    auto* menu = new QMenu(this);
    giveMnemonics(menu);
    const bool member = m_rows->isMember(index);
    const QModelIndex row = index.siblingAtColumn(0);
    menu->addAction(member ? QStringLiteral("Show Details") : QStringLiteral("Show Process Details"),
                    [this, row] { open(row); });
    // A row for two or more processes offers no actions, since they would reach only the
    // representative while the row speaks for the whole group. Its members, once expanded, each
    // have their own.
    if (member || group->members.size() == 1) {
        appendProcessActions(*menu, *process, m_actions);
    }
    return menu;
}

}  // namespace zizarer
