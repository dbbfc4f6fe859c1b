// SPDX-License-Identifier: MIT
#include "pages/applications/ApplicationRowDelegate.h"

#include <QApplication>
#include <QHelpEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QToolTip>
#include <QTreeView>

#include "pages/common/AppColors.h"
#include "pages/common/RowText.h"
#include "pages/common/StorageButton.h"
#include "pages/common/Tints.h"
#include "pages/common/UiText.h"

namespace zizarer {

namespace {

// Paints the cells of an application row and turns mouse and key events into actions. control() is
// the one description of a control's frame and state; painting, hit testing, tooltips and keys all
// ask it, so what is drawn and what can be pressed agree. The view passes clicks to editorEvent(),
// while eventFilter() takes keys from the list and pointer moves from its viewport. A press lives
// in m_down and m_downRow until the release, the keyboard focus in m_focus and m_focusRow, and
// actions run through m_press.
constexpr int kIcon = 40;
constexpr int kPadX = 4;
constexpr int kPadY = 8;
constexpr int kGap = 12;
constexpr int kAnalyzeWidth = 80;
constexpr int kSymbolButton = 32;
constexpr int kControlHeight = 28;
// Listed from left to right as controlFrame() places them; moveFocus() steps in this order.
constexpr ApplicationRowAction kActions[] = {ApplicationRowAction::analyze, ApplicationRowAction::reveal,
                                             ApplicationRowAction::remove};

}  // namespace

namespace {

// Whether `index` lies in a category's row (its header widget spans it).
bool isCategoryRow(const QModelIndex& index) {
    return index.siblingAtColumn(0).data(kApplicationCategoryRole).isValid();
}

// Safe to ask with the invalid index that indexAt() gives for empty space; category rows answer
// false because they carry no path.
bool isApplicationRow(const QModelIndex& index) {
    return index.isValid() && index.siblingAtColumn(0).data(kApplicationPathRole).isValid();
}

QString pathOf(const QModelIndex& index) { return index.siblingAtColumn(0).data(kApplicationPathRole).toString(); }

// The frame of `action` inside the controls' cell `cell`, trailing.
QRect controlFrame(const QRect& cell, ApplicationRowAction action) {
    // In a row 56 pixels high the centre is at 27, so the control starts at 14 and leaves 14
    // pixels above and below.
    const int top = cell.center().y() - kControlHeight / 2 + 1;
    // right() is the last pixel inside the cell, hence the + 1. In a cell 184 wide at x = 0,
    // remove starts at 148, reveal at 104 and analyze at 12.
    const int removeLeft = cell.right() - kPadX - kSymbolButton + 1;
    switch (action) {
    case ApplicationRowAction::remove:
        return {removeLeft, top, kSymbolButton, kControlHeight};
    case ApplicationRowAction::reveal:
        return {removeLeft - kGap - kSymbolButton, top, kSymbolButton, kControlHeight};
    case ApplicationRowAction::analyze:
        break;
    }
    return {removeLeft - 2 * kGap - kSymbolButton - kAnalyzeWidth, top, kAnalyzeWidth, kControlHeight};
}

}  // namespace

ApplicationRowDelegate::ApplicationRowDelegate(QTreeView* list, std::function<bool()> paused,
                                               std::function<void(const QModelIndex&, ApplicationRowAction)> press)
    : QStyledItemDelegate(list), m_list(list), m_paused(std::move(paused)), m_press(std::move(press)) {
    // Key presses arrive at the list itself and pointer events at its viewport, so the filter has
    // to sit on both.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    // Without tracking, moves are reported only while a button is held, and the cursor could not
    // change on hover.
    m_list->viewport()->setMouseTracking(true);
}

// The sum is 12 + 80 + 64 + 24 + 4 = 184. It mirrors the arithmetic in controlFrame(), so the two
// must change together.
int ApplicationRowDelegate::actionsWidth() { return kGap + kAnalyzeWidth + kSymbolButton * 2 + kGap * 2 + kPadX; }

ApplicationRowDelegate::Control ApplicationRowDelegate::control(const QModelIndex& index,
                                                                ApplicationRowAction action) const {
    const QModelIndex first = index.siblingAtColumn(0);
    const QString name = first.data(kApplicationNameRole).toString();
    Control shown;
    // The frame follows the current scroll position and column widths, so it is computed for each
    // call and must not be kept.
    shown.frame = controlFrame(m_list->visualRect(index.siblingAtColumn(kActionsColumn)), action);
    switch (action) {
    case ApplicationRowAction::analyze:
        shown.title = QStringLiteral("analyze");
        shown.accessibleName = QStringLiteral("Analyze");
        break;
    case ApplicationRowAction::reveal:
        shown.symbol = QStringLiteral("arrow.up.forward.square");
        shown.help = QStringLiteral("Reveal in File Manager");
        shown.accessibleName = QStringLiteral("Reveal ") + name + QStringLiteral(" in File Manager");
        break;
    case ApplicationRowAction::remove: {
        const QString reason = first.data(kApplicationBlockRole).toString();
        shown.symbol = reason.isEmpty() ? QStringLiteral("trash") : QStringLiteral("lock");
        // A block reason shows the lock and explains itself in the help. A pause only disables the
        // control: the trash symbol and the usual help stay. An empty m_paused counts as not
        // paused.
        shown.enabled = reason.isEmpty() && !(m_paused && m_paused());
        shown.help = reason.isEmpty() ? QStringLiteral("Review and remove ") + name + QStringLiteral("…") : reason;
        shown.accessibleName = QStringLiteral("Remove ") + name;
        break;
    }
    }
    return shown;
}

// The focus is checked against the current row at each call rather than cleared when the row
// changes. It lapses on another row and is back when its own row is current again.
std::optional<ApplicationRowAction> ApplicationRowDelegate::focusedAction() const {
    const QModelIndex current = m_list->currentIndex();
    if (!m_focus || !isApplicationRow(current) || m_focusRow != pathOf(current)) {
        return std::nullopt;
    }
    return m_focus;
}

// Disabled controls are found too, so a locked one can still show its reason; callers check
// `enabled` before they run anything. The gaps between controls give nothing.
std::optional<ApplicationRowAction> ApplicationRowDelegate::actionAt(const QModelIndex& index,
                                                                     const QPoint& at) const {
    if (!isApplicationRow(index)) {
        return std::nullopt;
    }
    for (ApplicationRowAction action : kActions) {
        if (control(index, action).frame.contains(at)) {
            return action;
        }
    }
    return std::nullopt;
}

bool ApplicationRowDelegate::moveFocus(int step) {
    const QModelIndex current = m_list->currentIndex();
    // Disabled controls are skipped. Analyze and reveal are always enabled, so for an application
    // row the list is never empty.
    std::vector<ApplicationRowAction> reachable;
    for (ApplicationRowAction action : kActions) {
        if (control(current, action).enabled) {
            reachable.push_back(action);
        }
    }
    const auto focused = focusedAction();
    int at = -1;
    for (size_t i = 0; i < reachable.size(); ++i) {
        if (focused == reachable[i]) {
            at = static_cast<int>(i);
        }
    }
    if (at < 0 && step < 0) {
        return false;  // Left with no control in focus keeps the list's own meaning
    }
    // With no focus `at` is -1, so Right gives 0, analyze. Left from analyze gives -1 and drops
    // the focus. Right on the last control stays there, and the key is still consumed.
    at = std::min(at + step, static_cast<int>(reachable.size()) - 1);
    m_focusRow = pathOf(current);
    m_focus = at >= 0 ? std::optional(reachable[static_cast<size_t>(at)]) : std::nullopt;
    m_list->viewport()->update();
    return true;
}

bool ApplicationRowDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QModelIndex current = m_list->currentIndex();
        // Keys with modifiers keep the list's own meaning. The keypad flag is let through because
        // the keypad's Enter carries it.
        if (!isApplicationRow(current) || key->modifiers() & ~Qt::KeypadModifier) {
            return false;
        }
        switch (key->key()) {
        case Qt::Key_Right:
            return moveFocus(1);
        case Qt::Key_Left:
            return moveFocus(-1);
        case Qt::Key_Space:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            if (const auto focused = focusedAction()) {
                if (control(current, *focused).enabled) {
                    m_press(current, *focused);
                }
                // The key is consumed even if the control was disabled after it got the focus;
                // otherwise the list would treat Return as meant for the row.
                return true;
            }
            return false;
        default:
            return false;
        }
    }
    if (event->type() == QEvent::MouseMove && watched == m_list->viewport()) {
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QModelIndex index = m_list->indexAt(at);
        const auto action = actionAt(index, at);
        // The hand appears over enabled controls only. The move itself is not consumed, so the
        // view still does its own hover handling.
        const bool live = action && control(index, *action).enabled;
        if (live) {
            m_list->viewport()->setCursor(Qt::PointingHandCursor);
        } else {
            m_list->viewport()->unsetCursor();
        }
    }
    return false;
}

bool ApplicationRowDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem&,
                                         const QModelIndex& index) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonRelease) {
        return false;
    }
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton) {
        return false;
    }
    const auto action = actionAt(index, mouse->position().toPoint());
    if (event->type() == QEvent::MouseButtonPress) {
        // The press also selects the row; the release on the same control runs it.
        m_downRow = pathOf(index);
        // A press outside the controls stores an empty value, which no later release can match.
        m_down = action;
        m_list->viewport()->update();
        return false;
    }
    // Both the control and the row must match: pressing analyze and releasing on reveal runs
    // nothing.
    const bool same = action && m_down == action && m_downRow == pathOf(index);
    // The press is cleared before m_press runs, so no control stays drawn as held down whatever
    // the callback does to the list.
    m_down.reset();
    m_list->viewport()->update();
    // The state is asked again at the release, since removal may have been paused after the press.
    if (same && control(index, *action).enabled) {
        m_press(index, *action);
        return true;
    }
    // A release over a control counts as handled even when nothing ran, for example on a locked
    // remove.
    return action.has_value();
}

bool ApplicationRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                       const QModelIndex& index) {
    if (event->type() == QEvent::ToolTip) {
        if (const auto action = actionAt(index, event->pos())) {
            const QString help = control(index, *action).help;
            // Analyze has no help text; hiding the tip removes one left over from a neighbouring
            // control.
            if (help.isEmpty()) {
                QToolTip::hideText();
            } else {
                QToolTip::showText(event->globalPos(), help, view);
            }
            return true;
        }
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

QSize ApplicationRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    if (isCategoryRow(index)) {
        return QStyledItemDelegate::sizeHint(option, index);
    }
    // The first column asks for 40 + 12 + 160 = 212 pixels, the controls for 184 and the others
    // for 96. The height is 40 + 2 * 8 = 56.
    const int width = index.column() == 0 ? kIcon + kGap + 160 : index.column() == kActionsColumn ? actionsWidth() : 96;
    return {width, kIcon + 2 * kPadY};
}

void ApplicationRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) const {
    if (isCategoryRow(index)) {
        return;  // the header widget draws the row
    }
    QStyleOptionViewItem background = option;
    initStyleOption(&background, index);
    // initStyleOption() fills in the cell's text and icon. Both are emptied because the content is
    // painted by hand below and the style should draw only the background.
    background.text.clear();
    background.icon = QIcon();
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &background, painter, widget);

    // The view uses one painter for many cells, so fonts, pens and hints set here have to be
    // undone at the end.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect area = option.rect.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    const QColor ink = AppColors::ink();
    const QColor secondary = Tints::secondaryText();
    const bool quiet = index.data(kApplicationQuietRole).toBool();
    if (index.column() == kActionsColumn) {
        const QString row = pathOf(index);
        // The focus mark needs the list to have the keyboard's focus and this row to be the
        // current one. Rows are compared by path because the current index may lie in another
        // column.
        const auto focused = m_list->hasFocus() && pathOf(m_list->currentIndex()) == row ? focusedAction()
                                                                                          : std::nullopt;
        for (ApplicationRowAction action : kActions) {
            const Control shown = control(index, action);
            StorageButton::paintLook(painter, shown.frame,
                                     {shown.title, shown.symbol, false, shown.enabled,
                                      shown.enabled && m_down == action && m_downRow == row, focused == action});
        }
    } else if (index.column() == 0) {
        const QIcon icon = index.data(Qt::DecorationRole).value<QIcon>();
        const QRect iconBox(area.left(), area.center().y() - kIcon / 2, kIcon, kIcon);
        icon.paint(painter, iconBox);
        // right() is inclusive: in a cell at x = 0 the icon covers 4 to 43 and the text starts at
        // 56.
        const int x = iconBox.right() + 1 + kGap;
        drawTwoLines(painter, QRect(x, area.top(), area.right() - x, area.height()),
                     {index.data(kApplicationNameRole).toString(), sans(13, quovary::QVFontWeight::medium), ink},
                     {index.data(kApplicationPlaceRole).toString(), sans(11), secondary, Qt::ElideMiddle});
    } else {
        // Only the first line of the display text is drawn; the second line comes from its own
        // role.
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
    // The line uses the whole cell, not the padded area, so the pieces of neighbouring cells join
    // into one.
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
}

}  // namespace zizarer
