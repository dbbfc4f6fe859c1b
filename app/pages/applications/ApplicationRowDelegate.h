// SPDX-License-Identifier: MIT
// How one application row of the Applications list is drawn, and its
// controls: analyze, reveal and remove, painted in the row's last cell.
#pragma once

#include <QStyledItemDelegate>

#include <functional>
#include <optional>

class QTreeView;

namespace zizarer {

// The roles the page puts on an application row's cells.
enum ApplicationRowRole {
    kApplicationPathRole = Qt::UserRole + 1,     // column 0: the row's path
    kApplicationCategoryRole = Qt::UserRole + 2,  // column 0 of a category row
    kApplicationNameRole = Qt::UserRole + 3,      // column 0: the name
    kApplicationPlaceRole = Qt::UserRole + 4,     // column 0: where it lies
    kApplicationDetailRole = Qt::UserRole + 5,    // column 1: the smaller second line
    kApplicationQuietRole = Qt::UserRole + 6,     // columns 1 and 2: no measured value
    kApplicationBlockRole = Qt::UserRole + 7,     // column 0: why it cannot be removed ("" when it can)
};

enum class ApplicationRowAction { analyze, reveal, remove };

// Column 0: the icon (40 × 40), the name in medium weight over its place in
// the caption size, cut in the middle. Column 1: the last use, or "Unknown"
// over its detail. Column 2: the size with monospaced digits, or its
// caption. Column 3: the row's three controls. A mint line below each row.
// Category rows are left to their header widget.
//
// The controls are painted, never widgets, so a list of thousands of apps
// stays one widget. A click presses the control under the pointer; with
// the keyboard, Right and Left move between the current row's controls and
// Space or Return presses the one in focus. Interface thread.
class ApplicationRowDelegate : public QStyledItemDelegate {
public:
    static constexpr int kActionsColumn = 3;

    // One control of a row, as drawn and as told to the user.
    struct Control {
        QRect frame;  // in the list's viewport
        QString title;
        QString symbol;
        bool enabled = true;
        QString help;
        QString accessibleName;
    };

    // `paused` says whether removal must wait (a removal or another
    // exclusive operation runs); `press` runs a control.
    ApplicationRowDelegate(QTreeView* list, std::function<bool()> paused,
                           std::function<void(const QModelIndex&, ApplicationRowAction)> press);

    // The control `action` of the application row of `index` (any column).
    Control control(const QModelIndex& index, ApplicationRowAction action) const;
    // The control that has the keyboard's focus in the current row.
    std::optional<ApplicationRowAction> focusedAction() const;
    // The width of the controls' column.
    static int actionsWidth();

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::optional<ApplicationRowAction> actionAt(const QModelIndex& index, const QPoint& at) const;
    bool moveFocus(int step);

    QTreeView* m_list;
    std::function<bool()> m_paused;
    std::function<void(const QModelIndex&, ApplicationRowAction)> m_press;
    // Rows by path: a list that rebuilds or reorders keeps them.
    QString m_focusRow;
    std::optional<ApplicationRowAction> m_focus;
    QString m_downRow;
    std::optional<ApplicationRowAction> m_down;
};

}  // namespace zizarer
