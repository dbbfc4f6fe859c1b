// SPDX-License-Identifier: MIT
// One row of the AI session list, painted: the provider mark, project,
// location and session lines, the provider, age and size columns and the
// reveal button.
#pragma once

#include <QRect>
#include <QStyledItemDelegate>
#include <optional>

#include "diskcore/foundation/Date.h"

namespace zizarer {

// Paints the rows of an AISessionListModel and answers their tooltips; a
// click on the reveal button emits revealRequested with the row. The
// relative ages are taken against now() (tests fix it). Interface thread.
class AISessionRowDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    explicit AISessionRowDelegate(QObject* parent = nullptr);

    // Where the parts of a row go inside `row`.
    struct Geometry {
        QRect icon;
        QRect texts;
        QRect title, location, session;
        QRect provider, age, size;
        QRect reveal;
    };
    static Geometry layout(const QRect& row);
    static int rowHeight();

    static constexpr int kPadH = 4;
    static constexpr int kPadV = 11;
    static constexpr int kSpacing = 14;
    static constexpr int kIconSize = 30;
    static constexpr int kProviderWidth = 125;
    static constexpr int kAgeWidth = 150;
    static constexpr int kSizeWidth = 135;
    static constexpr int kRevealWidth = 30;
    static constexpr int kRevealHeight = 26;

    static constexpr const char* kRevealTooltip = "Reveal session in the file manager";

    diskcore::Date now() const { return diskcore::Date::now(); }

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

    // The tooltip at `point` of a row laid out in `row`: the project path
    // (or transcript path) over the location line, the full history
    // identifier over the session line, the date and time over the age, the
    // reveal tooltip over the button; empty elsewhere.
    static QString tooltipAt(const QModelIndex& index, const QRect& row, const QPoint& point);

signals:
    void revealRequested(int row);

private:
    QPersistentModelIndex m_pressed;
};

}  // namespace zizarer
